#include <gtest/gtest.h>

#include "content/fixtures.h"
#include "content/xmp/xmp_packet.h"

namespace vellumark::test {
namespace {

/// A PDF/A packet as producers write it, with what the model does not take apart: a typed node, a
/// property of two elements, a prefix bound to two URIs, a default namespace and a single-quoted
/// header.
constexpr std::string_view kPdfaPacket = R"(<?xpacket begin='﻿' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Producer 1.0">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"
      pdfaid:part="2" pdfaid:conformance="B"/>
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
      xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
   <dc:format>application/pdf</dc:format>
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">A &amp; B</rdf:li>
    <rdf:li xml:lang="de">A und B</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>
   <xmp:CreateDate>2024-01-31T12:00:00+01:00</xmp:CreateDate>
   <xmp:CreatorTool>Writer 1</xmp:CreatorTool>
   <pdf:Producer>Producer 1.0</pdf:Producer>
   <pdf:Keywords>one, two</pdf:Keywords>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
      xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#">
   <xmpMM:DocumentID>uuid:1234</xmpMM:DocumentID>
   <xmpMM:History><rdf:Seq><rdf:li rdf:parseType="Resource"><stEvt:action>created</stEvt:action>
    <stEvt:when>2024-01-31T12:00:00+01:00</stEvt:when></rdf:li></rdf:Seq></xmpMM:History>
   <xmpMM:Odd><a:x xmlns:a="urn:a">1</a:x><a:y xmlns:a="urn:a">2</a:y></xmpMM:Odd>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdf="http://ns.example.com/other/"
      xmlns="http://ns.example.com/plain/">
   <pdf:Other>rebound</pdf:Other>
   <Plain>default namespace</Plain>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)";

/// Every property that exiftool reads, one a line, without the one that was changed.
std::string ExiftoolProperties(const std::string& path) {
  return Scratch().Run("exiftool -S -struct -G1 -n " + Quote(path) +
                       " | grep -v -e CreatorTool -e '^\\[System\\]' -e '^\\[ExifTool\\]' | sort");
}

TEST(XmpPacket, ChangesOnePropertyAndKeepsEveryOther) {
  XmpPacket packet;
  packet.InitStandardNamespaces();
  ASSERT_OK(packet.Parse(kPdfaPacket)) << packet.last_error_text().view();
  EXPECT_EQ(packet.GetId(), "W5M0MpCehiHzreSzNTczkc9d");
  EXPECT_EQ(packet.GetEnd(), "w");
  XmpNode* tool = packet.GetSchema(1)->FindProperty("XMP:creatortool");
  ASSERT_NE(tool, nullptr);
  tool->SetValue("Vellumark & co");
  ByteString written;
  ASSERT_OK(packet.Write(written));

  const std::string before = Scratch().Write("before.xmp", kPdfaPacket);
  const std::string after = Scratch().Write("after.xmp", written);
  EXPECT_EQ(Scratch().Try("xmllint --noout after.xmp").exit_code, 0) << written.view();
  const std::string properties = ExiftoolProperties(before);
  EXPECT_EQ(ExiftoolProperties(after), properties) << written.view();
  EXPECT_NE(properties.find("Plain"), std::string::npos) << properties;
  EXPECT_NE(Scratch().Run("exiftool -S -XMP:CreatorTool after.xmp").find("Vellumark & co"),
            std::string::npos);

  // Read and written again, it still says the same.
  XmpPacket again;
  again.InitStandardNamespaces();
  ASSERT_OK(again.Parse(written));
  ByteString rewritten;
  ASSERT_OK(again.Write(rewritten));
  Scratch().Write("again.xmp", rewritten);
  EXPECT_EQ(ExiftoolProperties(Scratch().Path("again.xmp")), properties) << rewritten.view();
}

TEST(XmpPacket, ReadsTheXpacketAttributesBetweenTheirOwnQuotes) {
  const struct {
    const char* text;
    const char* id;
  } kCases[] = {
      {"begin='a\"b' id='c'", "c"},
      {"begin=\"x\" id=\"it's\"", "it's"},
      {"id='unclosed", "unclosed"},
      {"begin='x'", "kept"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ByteString id = "kept";
    XmpPacket::GetPiAttribute(c.text, "id", id);
    EXPECT_EQ(id, c.id);
  }
}

TEST(XmpPacket, RefusesAPacketWithoutRdf) {
  XmpPacket packet;
  packet.InitStandardNamespaces();
  EXPECT_OK(packet.Parse(""));
  EXPECT_EQ(packet.Parse("<x:xmpmeta xmlns:x='adobe:ns:meta/'><a/></x:xmpmeta>"),
            error::kRdfNotFound);
  EXPECT_NE(packet.Parse("<rdf:RDF"), Status::Ok());
  packet.Clear();
  EXPECT_EQ(packet.StandardNamespaceCount(), 13);
  EXPECT_EQ(packet.standard_namespaces().UriOfPrefix("XMPMM"), "http://ns.adobe.com/xap/1.0/mm/");
}

TEST(XmpPacket, KeepsAnElementWhosePrefixIsUndeclared) {
  XmpPacket packet;
  packet.InitStandardNamespaces();
  ASSERT_OK(
      packet.Parse("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                   "<rdf:Description><p:Odd q:a='1'><a/><b/></p:Odd></rdf:Description>"
                   "</rdf:RDF>"));
  ByteString written;
  ASSERT_OK(packet.Write(written));
  EXPECT_NE(written.view().find("<p:Odd xmlns:rdf="), std::string_view::npos) << written.view();
  XmpPacket again;
  EXPECT_OK(again.Parse(written));
}

TEST(XmpPacket, WritesAKeptElementOnlyWhenItReadsBack) {
  // The reader takes a control byte after a name as a blank, but not after the declarations that
  // a kept element gains, so these are left out, as the elements the model does not know.
  const struct {
    const char* name;
    std::string_view odd;
  } kCases[] = {
      {"child of rdf:RDF", "<x:k\x19xmlns:x=\"u v\"><a/></x:k>"},
      {"property", "<rdf:Description><x:k\x19xmlns:x=\"u v\"><a/><b/></x:k></rdf:Description>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    XmpPacket packet;
    packet.InitStandardNamespaces();
    ASSERT_OK(packet.Parse(Concat(
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>", c.odd,
        "<rdf:Description><p:Odd xmlns:p='urn:p'><a/><b/></p:Odd></rdf:Description></rdf:RDF>")));
    ByteString written;
    ASSERT_OK(packet.Write(written));
    XmpPacket again;
    EXPECT_OK(again.Parse(written)) << written.view();
    EXPECT_EQ(written.view().find("x:k"), std::string_view::npos) << written.view();
    EXPECT_NE(written.view().find("<p:Odd xmlns:rdf="), std::string_view::npos) << written.view();
  }
}

TEST(XmpNode, AddsAndRemovesNodes) {
  XmpNode::List list;
  EXPECT_EQ(XmpNode::AddQualifier("", "LANG", "en", list)->GetPrefix(), "xml");
  EXPECT_EQ(XmpNode::AddQualifier("", "Type", "t", list)->GetPrefix(), "rdf");
  EXPECT_EQ(XmpNode::AddQualifier("", "about", "", list)->GetPrefix(), "");
  XmpNode* array = XmpNode::AddArray("dc", "subject", XmpArrayForm::kBag, list);
  array->SetValue("ignored");
  EXPECT_EQ(array->GetValue(), "");
  array->AddSimpleChild("", "", "one");
  EXPECT_EQ(array->ChildCount(), 1);
  EXPECT_EQ(list[0]->ChildCount(), 0);
  array->Remove();
  EXPECT_EQ(list.size(), 3u);
  XmpNode loose;
  loose.Remove();
}

}  // namespace
}  // namespace vellumark::test
