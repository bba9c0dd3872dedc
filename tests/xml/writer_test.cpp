/*
 * Tests an XML writer by comparing its output with exact text or by having other programs read it
 * back. Calls build up one document in order, with start tags left open for attributes until
 * content or Close follows. Refused calls are checked as closely as accepted ones: they have to
 * return the right error and add nothing to the output.
 */
#include "xml/writer.h"

#include "support/expect.h"

namespace vellumark {
namespace {

TEST(XmlWriter, IndentsAndDeclaresPrefixes) {
  XmlWriter writer;
  ASSERT_OK(writer.DoConfig("QuoteChar='"));
  ASSERT_OK(writer.WriteDeclaration("1.0", true, false));
  ASSERT_OK(writer.StartElement("p:a", "u"));
  // The second value for the same prefix replaces the first, so the output declares q once, with
  // v. Declarations are written after the ordinary attributes, whatever the order of the calls.
  ASSERT_OK(writer.WriteAttribute("xmlns:q", "", "old"));
  ASSERT_OK(writer.WriteAttribute("xmlns:q", "", "v"));
  // The quote character was set to an apostrophe above, so the one in this value has to be written
  // as an entity.
  ASSERT_OK(writer.WriteAttribute("xml:lang", "", "it's"));
  ASSERT_OK(writer.WriteElement("q:b", "v", ""));
  // p already stands for u here, so the inner element declares it again for w.
  ASSERT_OK(writer.StartElement("p:c", "w"));
  // After text, the child and the end tag follow without a line break, since added whitespace
  // would become part of the content.
  ASSERT_OK(writer.WriteText("t"));
  ASSERT_OK(writer.StartElement("d", "x"));
  // Ends the three elements that are still open, innermost first.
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
  // The element itself binds p to u, so the same tag can't bind it to another namespace.
  EXPECT_EQ(writer.WriteAttribute("p:k", "other", "v"), error::kXmlWriterState);
  for (const char* name : {"", ":a", "1a", "p:", "p:1", "a b", "a><b"}) {
    EXPECT_EQ(writer.StartElement(name, ""), error::kXmlInvalidName) << name;
  }
  ASSERT_OK(writer.WriteElement("é", "", ""));
  EXPECT_EQ(writer.WriteDeclaration("1.0", false, false), error::kXmlWriterState);
  ASSERT_OK(writer.Close());
  EXPECT_EQ(stream.data(), "<p:a xmlns:p=\"u\"><é /></p:a>");

  writer.set_output_file("/nonexistent/out.xml");
  // The path is only tried when something is written, so the error appears here and not when the
  // file is set.
  EXPECT_EQ(writer.StartElement("a", ""), error::kCannotOpenForWriting);
  EXPECT_EQ(writer.last_error_text(), "Could not open file \"/nonexistent/out.xml\".");
}

TEST(XmlWriter, HostileTextsInjectNothing) {
  // Holds the sequences that end CDATA, an instruction and a comment. The final hyphen would run
  // into the end mark of a comment.
  const std::string hostile = "]]>?>----><x a=\"'&é-";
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
  // The count of 1 proves that no element x came to life. The text appears three times, from the
  // attribute, the text and the CDATA, because comments and instructions don't belong to an
  // element's string value.
  EXPECT_EQ(dir.Run("xmllint --xpath 'concat(count(//*), /a/@k, /a)' out.xml"),
            "1" + hostile + hostile + hostile + "\n");
}

TEST(XmlWriter, KeepsWhiteSpaceThatReadersWouldChange) {
  // XML readers turn a raw tab or line break in an attribute into a space and a raw carriage
  // return in text into a line feed. So attributes need all three as references, while text needs
  // only the carriage return.
  const std::string value = "a\tb\nc\r\nd\re  f";
  XmlWriter writer;
  ASSERT_OK(writer.StartElement("a", ""));
  ASSERT_OK(writer.WriteAttribute("k", "", value));
  ASSERT_OK(writer.WriteAttribute("p:k", "u", value));
  ASSERT_OK(writer.WriteText(value));
  ASSERT_OK(writer.Close());
  EXPECT_EQ(writer.output(),
            "<a k=\"a&#9;b&#10;c&#13;&#10;d&#13;e  f\" p:k=\"a&#9;b&#10;c&#13;&#10;d&#13;e  f\" "
            "xmlns:p=\"u\">a\tb\nc&#13;\nd&#13;e  f</a>");
  const std::string read = test::TempDir().Python(R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
sys.stdout.buffer.write(repr([root.get('k'), root.get('{u}k'), root.text]).encode())
)",
                                                  writer.output().view());
  EXPECT_EQ(read,
            "['a\\tb\\nc\\r\\nd\\re  f', 'a\\tb\\nc\\r\\nd\\re  f', "
            "'a\\tb\\nc\\r\\nd\\re  f']");
}

TEST(XmlWriter, RefusesTextsThatAreNoXmlCharacters) {
  const struct {
    const char* name;
    std::string text;
  } kBroken[] = {
      {"control byte", "a\x01b"},    {"NUL", std::string("a\0b", 3)},
      {"cut UTF-8", "a\xC3"},        {"stray continuation byte", "a\x80"},
      {"overlong form", "\xC0\xAF"}, {"encoded surrogate", "\xED\xA0\x80"},
      {"U+FFFE", "\xEF\xBF\xBE"},    {"U+FFFF", "\xEF\xBF\xBF"},
  };
  using Call = Status (*)(XmlWriter&, std::string_view);
  const Call kCalls[] = {
      [](XmlWriter& w, std::string_view t) { return w.WriteText(t); },
      [](XmlWriter& w, std::string_view t) { return w.WriteCData(t); },
      [](XmlWriter& w, std::string_view t) { return w.WriteComment(t); },
      [](XmlWriter& w, std::string_view t) { return w.WriteProcessingInstruction(t); },
      [](XmlWriter& w, std::string_view t) { return w.WriteElement("b", "", t); },
      [](XmlWriter& w, std::string_view t) { return w.StartElement("b", t); },
  };
  for (const auto& c : kBroken) {
    SCOPED_TRACE(c.name);
    for (const Call call : kCalls) {
      XmlWriter writer;
      ASSERT_OK(writer.StartElement("a", ""));
      // A copy of the output, so the comparison below shows that the text was checked before any
      // part of it was written.
      const ByteString before = writer.output();
      EXPECT_EQ(call(writer, c.text), error::kInvalidEncoding);
      EXPECT_EQ(writer.last_error_text(), "The text holds bytes that are no XML characters.");
      EXPECT_EQ(writer.output(), before);
    }
    XmlWriter writer;
    ASSERT_OK(writer.StartElement("a", ""));
    EXPECT_EQ(writer.WriteAttribute("k", "", c.text), error::kInvalidEncoding);
    EXPECT_EQ(writer.WriteAttribute("p:k", c.text, "v"), error::kInvalidEncoding);
    // Repeats the check with namespace handling off, since the value must be refused in that mode
    // too.
    writer.set_namespace_handling(false);
    EXPECT_EQ(writer.WriteAttribute("k", "", c.text), error::kInvalidEncoding);
    EXPECT_EQ(writer.output(), "<a");
  }

  // The edges of what is allowed, and bytes of another charset that the caller names.
  const std::string allowed =
      "\t\n\x20\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  XmlWriter writer;
  // Besides tab, line feed and space, this covers U+D7FF and U+E000 on both sides of the
  // surrogates, then U+FFFD, U+10000 and U+10FFFF.
  ASSERT_OK(writer.WriteElement("a", "", allowed));
  EXPECT_EQ(writer.output(), "<a>" + allowed + "</a>");
  ASSERT_OK(writer.DoConfig("Charset=iso-8859-1"));
  writer.Clear();
  ASSERT_OK(writer.WriteElement("a", "", "caf\xE9"));
  EXPECT_EQ(writer.output(), "<a>caf\xE9</a>");
  // The other charset lifts the UTF-8 check, but control bytes stay forbidden.
  EXPECT_EQ(writer.WriteElement("a", "", "\x01"), error::kInvalidEncoding);
}

}  // namespace
}  // namespace vellumark
