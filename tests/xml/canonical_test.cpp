/*
 * Compares the canonical form with that of xmllint for whole documents, and with the bytes that
 * xmlsec1 digests for chosen parts. Further tests hold sources, choices of elements and output
 * sizes that must be refused. Canonical is for runs that have to succeed, while the refusal tests
 * call CanonicalizeXml directly to see its status and, for bad sources, what it leaves in the
 * output.
 */
#include "xml/canonical.h"

#include <string>

#include "support/expect.h"
#include "xml/parser_component.h"

namespace vellumark {
namespace {

// On failure the test is marked as failed but goes on, with whatever the output then holds.
std::string Canonical(std::string_view source, const CanonicalXmlOptions& options) {
  ByteString out;
  EXPECT_OK(CanonicalizeXml(source, options, out));
  return std::string(out);
}

TEST(CanonicalXml, AgreesWithXmllintOnWholeDocuments) {
  // The documents cover, in turn, line ends and nodes outside the root, escaping in attributes and
  // text, namespace declarations that are repeated or undone, and the built-in xml prefix. In an
  // attribute a literal tab or line end becomes a space while a character reference survives: x,
  // tab, y, CRLF, z, &#9; gives "x y z&#x9;".
  const char* const kDocuments[] = {
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<?a   b\r\nc ?><!--1\r\n-->\n"
      "<r>\r\n <?empty ?><!---->é\r</r >\n<!--2--> <?z?>\n",
      "<r b = '\"&apos;>' a='x\ty\r\nz&#9;&#10;&#13;&#x1F600;&lt;&amp;'>\"&#13;&gt;>]]"
      "<![CDATA[<&\r\n]]]> <![CDATA[]]><e/><é ü='1' z='2'/></r>",
      "<r xmlns='urn:d' xmlns:b='urn:1' xmlns:a='urn:2' xmlns:unused='urn:3'>"
      "<e a:x='1' b:y='2' z='3' xml:lang='en' xmlnsx='4'/>"
      "<a:e xmlns='' xmlns:a='urn:2'><e xmlns=''/><e xmlns='urn:d' xmlns:a='urn:4'><a:e/></e></a:e>"
      "<e xmlns=''><b:e/><b:e><b:e/></b:e></e></r>",
      "<r xmlns='' xmlns:xml='http://www.w3.org/XML/1998/namespace'><xml:e/></r>",
  };
  test::TempDir dir;
  for (const char* document : kDocuments) {
    // xmllint keeps comments in both modes, so they are switched on here.
    EXPECT_EQ(Canonical(document, {.with_comments = true}), dir.Run("xmllint --c14n -", document));
    EXPECT_EQ(Canonical(document, {.exclusive = true, .with_comments = true}),
              dir.Run("xmllint --exc-c14n -", document));
  }
}

// xmllint cannot choose a part; xmlsec1 shows the bytes that it digests for a reference.
TEST(CanonicalXml, AgreesWithXmlsecOnReferences) {
  // An empty id refers to the whole document, and cases without a third value have no prefix list.
  // In a list, #default stands for the default namespace, and none is a prefix that the document
  // never declares.
  const struct {
    std::string id;
    bool exclusive;
    std::string prefixes;
  } kCases[] = {{"", false},    {"", true},      {"", true, "c #default"},          {"part", false},
                {"part", true}, {"bare", false}, {"part", true, "#default c none"}, {"bare", true}};
  test::TempDir dir;
  dir.Write("key", "0123456789abcdef");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id + (c.exclusive ? " exclusive " : " ") + c.prefixes);
    const std::string kExclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
    const std::string kInclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    const std::string kSig = "http://www.w3.org/2000/09/xmldsig#";
    const std::string list =
        "<InclusiveNamespaces xmlns='" + kExclusive + "' PrefixList='" + c.prefixes + "'/>";
    // Inclusive form copies inherited xml: attributes onto the chosen element, the nearest one
    // winning: part gets xml:lang='de' from m, not 'en' from r, and keeps its own xml:space.
    // Exclusive form copies none. The signature lies inside part but beside bare, so both
    // positions are tried.
    const std::string document =
        "<?pi?><!--c--><r xmlns='urn:d' xmlns:a='urn:a' xmlns:c='urn:c' xml:lang='en' "
        "xml:space='preserve'><m xml:lang='de' xmlns:c='urn:c2'>"
        "<a:p Id='part' xml:space='default'> <!--c--><e c:k='1'/><a:p xmlns='' Id='bare'/>\n"
        "<Signature xmlns='" +
        kSig + "'><SignedInfo><CanonicalizationMethod Algorithm='" + kExclusive +
        "'/><SignatureMethod Algorithm='" + kSig + "hmac-sha1'/><Reference URI='" +
        (c.id.empty() ? "" : "#" + c.id) + "'><Transforms><Transform Algorithm='" + kSig +
        "enveloped-signature'/><Transform Algorithm='" + (c.exclusive ? kExclusive : kInclusive) +
        "'>" + (c.prefixes.empty() ? "" : list) +
        "</Transform></Transforms><DigestMethod Algorithm='" + kSig +
        "sha1'/><DigestValue/></Reference></SignedInfo><SignatureValue/></Signature>\n"
        "</a:p></m></r>";
    dir.Write("in.xml", document);
    // Without a DTD xmlsec1 does not know which attribute is an ID, so it is told that Id on p in
    // urn:a is one. Storing the references makes it print the bytes before digesting them.
    const std::string report = dir.Run(
        "xmlsec1 --sign --hmackey key --id-attr:Id urn:a:p --store-references --output out.xml "
        "in.xml");
    const std::string kStart = "start buffer:\n";
    const size_t start = report.find(kStart) + kStart.size();
    // The newline before the end marker belongs to the report, not to the digested bytes, so the
    // cut stops ahead of it.
    const std::string expected = report.substr(start, report.find("\n== PreDigest", start) - start);

    XmlParserComponent xml;
    ASSERT_OK(xml.ParseText(document));
    CanonicalXmlOptions options{.exclusive = c.exclusive, .inclusive_prefixes = c.prefixes};
    // Leaving out the Signature by its offset does the work of the enveloped-signature transform.
    // Offsets count from the start of document, so Canonical must be given the very same text.
    options.omit = xml.parser().root().FindPath("m/p/Signature").GetSourceRange().begin;
    // Left unset for the whole document, because an empty element_id is a search that finds
    // nothing.
    if (!c.id.empty()) options.element_id = c.id;
    EXPECT_EQ(Canonical(document, options), expected);
    if (c.id == "part") {
      // Choosing the same element by the offset of its start tag must give the same bytes as
      // choosing it by its identifier.
      options.element_id.reset();
      options.element = xml.parser().root().FindPath("m/p").GetSourceRange().begin;
      EXPECT_EQ(Canonical(document, options), expected);
    }
  }
}

TEST(CanonicalXml, RefusesWhatTheParserWouldTolerate) {
  // Some of these look well-formed at first sight: p:b and q:b are the same attribute once both
  // prefixes resolve to u:1, and xmlnsp is an ordinary attribute, so p stays undeclared.
  for (const char* source : {"",
                             "<!DOCTYPE a><a/>",
                             "<a/><a/>",
                             "x<a/>",
                             "<a/>x",
                             "<a>",
                             "<a></b>",
                             "<a></a x",
                             "<a b/>",
                             "<a b=c/>",
                             "<a b='1'c='2'/>",
                             "<a b='<'/>",
                             "<a b='1' b='1'/>",
                             "<a/ >",
                             "<a xmlns:p='u:1' xmlns:q='u:1' p:b='' q:b=''/>",
                             "<a xmlns='u:1' xmlns='u:2'/>",
                             "<a xmlns='relative'/>",
                             "<a xmlns:p=''/>",
                             "<a xmlns:xml='u:1'/>",
                             "<p:a/>",
                             "<a p:b=''/>",
                             "<a xmlnsp='u:1'><p:b/></a>",
                             "<a>&e;</a>",
                             "<a>&amp </a>",
                             "<a>&#1;</a>",
                             "<a>&#65x;</a>",
                             "<a>&#;</a>",
                             "<a>]]></a>",
                             "<a>\x01</a>",
                             "<a>\xC3</a>",
                             "<a><!></a>",
                             "<a></ b></a>",
                             "<a><b?c?></a>",
                             "<a><b!--c--></a>",
                             "<a><![ CDATA [x]]></a>",
                             "<![CDATA[]]><a/>",
                             " <?xml version='1.0'?><a/>",
                             "<?xml version='1.0' encoding='ISO-8859-1'?><a>é</a>"}) {
    // Filled beforehand to prove that a failure clears the output, so a caller who misses the
    // status does not go on with old bytes.
    ByteString out = "stale";
    EXPECT_FALSE(CanonicalizeXml(source, {}, out).ok()) << source;
    EXPECT_EQ(out, "");
  }
}

TEST(CanonicalXml, RefusesAnUnclearChoice) {
  // Id, id and ID all count as identifiers, so "1" fits both a and c and is ambiguous.
  const std::string source = "<a Id='1'><b Id='2'><c id='1'/><d ID='3'/></b></a>";
  const size_t b = source.find("<b");
  // Omitting b, which contains c, does not settle the ambiguity of "1". An offset must hit the
  // start of an element, an offset and an identifier must agree, and the omitted element may be
  // neither the root nor one that encloses the choice.
  const CanonicalXmlOptions kCases[] = {
      {.element_id = "1"},
      {.element_id = "1", .omit = b},
      {.element_id = "none"},
      {.element_id = ""},
      {.element = b + 1},
      {.element = b, .element_id = "3"},
      {.omit = b + 1},
      {.element_id = "3", .omit = b},
      {.omit = 0},
  };
  ByteString out;
  for (const auto& options : kCases) {
    EXPECT_EQ(CanonicalizeXml(source, options, out), error::kXmlNoSuchChild) << &options - kCases;
  }
  // Giving both is fine when they name the same element.
  EXPECT_OK(CanonicalizeXml(source, {.element = b, .element_id = "2"}, out));
}

TEST(CanonicalXml, LimitsTheGrowthOfRepeatedDeclarations) {
  // The root does not use p itself, so in exclusive form each of the 5000 children repeats the
  // declaration of about 2000 characters: some 32 KB of source would grow to over 10 MB.
  std::string source = "<a xmlns:p='u:" + std::string(2000, 'x') + "'>";
  for (int i = 0; i < 5000; ++i) source += "<p:b/>";
  ByteString out;
  EXPECT_EQ(CanonicalizeXml(source + "</a>", {.exclusive = true}, out), error::kOutOfMemory);
}

}  // namespace
}  // namespace vellumark
