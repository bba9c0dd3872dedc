#include "xml/writer.h"

#include "support/expect.h"

namespace vellumark {
namespace {

TEST(XmlWriter, IndentsAndDeclaresPrefixes) {
  XmlWriter writer;
  ASSERT_OK(writer.DoConfig("QuoteChar='"));
  ASSERT_OK(writer.WriteDeclaration("1.0", true, false));
  ASSERT_OK(writer.StartElement("p:a", "u"));
  ASSERT_OK(writer.WriteAttribute("xmlns:q", "", "old"));
  ASSERT_OK(writer.WriteAttribute("xmlns:q", "", "v"));
  ASSERT_OK(writer.WriteAttribute("xml:lang", "", "it's"));
  ASSERT_OK(writer.WriteElement("q:b", "v", ""));
  ASSERT_OK(writer.StartElement("p:c", "w"));
  ASSERT_OK(writer.WriteText("t"));
  ASSERT_OK(writer.StartElement("d", "x"));
  ASSERT_OK(writer.Close());
  EXPECT_EQ(writer.output(),
            "<?xml version='1.0' encoding='utf-8'?>\r\n"
            "<p:a xml:lang='it&apos;s' xmlns:p='u' xmlns:q='v'>\r\n"
            "\t<q:b />\r\n"
            "\t<p:c xmlns:p='w'>t<d xmlns='x' /></p:c>\r\n"
            "</p:a>");
}

TEST(XmlWriter, RefusedCallsLeaveNoTrace) {
  XmlWriter writer;
  MemoryStream stream;
  writer.set_output_stream(&stream);
  EXPECT_EQ(writer.EndElement(), error::kXmlWriterState);
  EXPECT_EQ(writer.WriteText("x"), error::kXmlWriterState);
  EXPECT_EQ(writer.WriteAttribute("k", "", "v"), error::kXmlWriterState);
  ASSERT_OK(writer.StartElement("p:a", "u"));
  EXPECT_EQ(writer.WriteAttribute("p:k", "other", "v"), error::kXmlWriterState);
  for (const char* name : {"", ":a", "1a", "p:", "p:1", "a b", "a><b"}) {
    EXPECT_EQ(writer.StartElement(name, ""), error::kXmlInvalidName) << name;
  }
  ASSERT_OK(writer.WriteElement("é", "", ""));
  EXPECT_EQ(writer.WriteDeclaration("1.0", false, false), error::kXmlWriterState);
  ASSERT_OK(writer.Close());
  EXPECT_EQ(stream.data(), "<p:a xmlns:p=\"u\"><é /></p:a>");

  writer.set_output_file("/nonexistent/out.xml");
  EXPECT_EQ(writer.StartElement("a", ""), error::kCannotOpenForWriting);
  EXPECT_EQ(writer.last_error_text(), "Could not open file \"/nonexistent/out.xml\".");
}

TEST(XmlWriter, HostileTextsInjectNothing) {
  const std::string hostile = "]]\x01>?\x02>---\x03-><x a=\"'&é-";
  test::TempDir dir;
  XmlWriter writer;
  writer.set_output_file(dir.Path("out.xml"));
  ASSERT_OK(writer.StartElement("a", ""));
  ASSERT_OK(writer.WriteAttribute("k", "", hostile));
  ASSERT_OK(writer.WriteText(hostile));
  ASSERT_OK(writer.WriteComment(hostile));
  ASSERT_OK(writer.WriteCData(hostile));
  ASSERT_OK(writer.WriteProcessingInstruction("pi " + hostile));
  ASSERT_OK(writer.Close());
  const std::string kept = "]]>?>----><x a=\"'&é-";
  EXPECT_EQ(dir.Run("xmllint --xpath 'concat(count(//*), /a/@k, /a)' out.xml"),
            "1" + kept + kept + kept + "\n");
}

}  // namespace
}  // namespace vellumark
