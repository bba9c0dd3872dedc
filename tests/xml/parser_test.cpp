/*
 * Tests an XML parser, the record tree it builds and the paths that select in it. Text goes in
 * whole, in pieces or from a stream; the end of the input has to be announced before faults such
 * as unclosed elements can be reported. Results are then read through node handles, through the
 * current node that a path selects, or from a log of events. Outside tools serve as a yardstick
 * for names, texts and encodings, and later tests edit, save, reload and deliberately damage the
 * tree.
 */
#include <random>
#include <string>

#include "support/expect.h"
#include "xml/dom_records.h"
#include "xml/parser_component.h"

namespace vellumark {
namespace {

using namespace std::string_literals;

/// Shaped like a trusted list, whose last child declares a namespace of its own.
const std::string kList = R"(<?xml version="1.0"?>
<!-- é -->
<List xmlns="urn:list" xmlns:x="urn:extra" Id="top">
  <Info><Größe xml:lang="de">é &amp; &#x1F600;</Größe><Next><when>2030</when></Next></Info>
  <Item n="1">one</Item>
  <x:Item n="2" x:m="a/b&lt;"><![CDATA[<ü>]]]></x:Item>
  <?note encoding="UTF-16LE"?>
  <Item n="3">line
    two 😀</Item>
  <ds:Signature xmlns:ds="urn:dsig"><ds:Value>v</ds:Value></ds:Signature>
</List>)";

// Feeds the text in pieces of the given size and then announces its end: five bytes with a piece
// of 2 go in as 2, 2 and 1. The default passes everything in one call, and an empty text leads
// straight to Flush. A piece of 0 would loop forever.
Status Read(XmlParserComponent& xml, std::string_view text, size_t piece = SIZE_MAX) {
  for (; !text.empty(); text.remove_prefix(std::min(piece, text.size()))) {
    // A fault ends the reading here, so Flush runs only after every piece was accepted.
    VM_TRY(xml.ParseText(text.substr(0, piece)));
  }
  return xml.Flush(true);
}

/// name@attribute=value(children)text
std::string Outline(XmlNodeRef node) {
  ByteString out = node.GetName();
  for (int i = 0; i < node.GetAttributeCount(); ++i) {
    out.Append(Concat('@', node.GetAttributeName(i), '=', node.GetAttributeValue(i)));
  }
  out.AppendChar('(');
  for (const XmlNodeRef child : node.children()) out.Append(Outline(child));
  return std::string(Concat(out, ')', node.GetText()));
}

TEST(XmlParser, AgreesWithXmllintOnNamesAndTexts) {
  test::TempDir dir;
  XmlParserComponent xml;
  ASSERT_OK(xml.ParseFile(dir.Write("list.xml", kList)));
  int count = 0;
  const auto visit = [&](const auto& self, XmlNodeRef node) -> void {
    // The last part is empty for an element that has children, so GetText must be empty there too:
    // the line breaks between the children of List don't count as text.
    const std::string query = "concat(name($),'|',namespace-uri($),'|',count($/*),'|',$[not(*)])";
    ByteString xpath = query;
    xpath.ReplaceAll("$", Concat("(//*)[", ++count, ']'));
    EXPECT_EQ(Concat(node.GetName(), '|', node.GetNamespaceURI(), '|', node.GetChildCount(), '|',
                     node.GetText(), '\n'),
              dir.Run("xmllint --xpath " + test::Quote(xpath) + " list.xml"));
    for (const XmlNodeRef child : node.children()) self(self, child);
  };
  visit(visit, xml.parser().root());
  // Guards against a walk that stops early and so compares too little.
  EXPECT_EQ(count, 10);
}

TEST(XmlParser, RefusesEveryCutOffCopy) {
  // The text ends with the closing tag of its root, so even the longest cut, one byte short, is
  // incomplete. Size 0 covers the empty text.
  for (size_t size = 0; size < kList.size(); ++size) {
    XmlParserComponent xml;
    EXPECT_FALSE(Read(xml, kList.substr(0, size)).ok()) << size;
  }
}

TEST(XmlParser, ReadsAllEncodingsAlikeInAnyPieces) {
  test::TempDir dir;
  XmlParserComponent plain;
  ASSERT_OK(Read(plain, kList));
  for (const std::string encoding : {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
    SCOPED_TRACE(encoding);
    const std::string bytes = dir.Run("iconv -f UTF-8 -t " + encoding, kList);
    // Converting the three UTF-8 bytes of the byte order mark gives the mark of the target
    // encoding, which is 2 bytes long in UTF-16 and 4 in UTF-32.
    const std::string mark = dir.Run("iconv -f UTF-8 -t " + encoding, "\xEF\xBB\xBF");
    XmlParserComponent xml;
    // The second file has no mark, except in UTF-32, where the mark is kept and the same file is
    // read twice.
    for (const std::string& file : {mark + bytes, mark.size() == 4 ? mark + bytes : bytes}) {
      MemoryStream stream(file);
      ASSERT_OK(xml.Parse(stream, true));
      EXPECT_EQ(xml.parser().records(), plain.parser().records());
      // The note instruction inside kList names UTF-16LE, yet the answer has to follow the bytes
      // of the document.
      ASSERT_OK(xml.DoConfig("UseEncoding"));
      EXPECT_EQ(xml.config_answer(), encoding);
    }
    xml.parser().Reset();
    ASSERT_OK(xml.DoConfig("UseEncoding=" + encoding));
    // ParseText refuses to work once UTF-16 is set, even for an empty text, so the bytes go to the
    // inner parser directly. One at a time, they split every character that is longer than a byte.
    EXPECT_EQ(xml.ParseText(""), mark.size() == 2 ? error::kXmlUtf16Text : Status::Ok());
    for (const char c : bytes) ASSERT_OK(xml.parser().Parse({&c, 1}));
    EXPECT_EQ(xml.parser().records(), plain.parser().records());
  }

  // The byte 0xE9 alone is not valid UTF-8. With the charset declared it is accepted and handed on
  // unconverted. The comparisons are done, so plain can be reused.
  MemoryStream latin("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>");
  ASSERT_OK(plain.Parse(latin, true));
  EXPECT_EQ(plain.parser().root().GetText(), "\xE9");
}

TEST(XmlParser, BuildsTheSameTreeWholeAndByteByByte) {
  // Runs of text are trimmed and joined, so x and y become xy. Unknown entities, &#0; and the
  // declared entity e stay as written, while &#65; turns into A and &amp is taken without its
  // semicolon. An undeclared prefix is dropped unless the setting keeps it. With whitespace
  // preserved, the blank inside b survives, but the blanks between elements still don't count as
  // text of a.
  const struct {
    const char* setting;
    const char* text;
    const char* outline;
  } kCases[] = {
      {"", "<a>x<b/> y \n </a>", "a(b())xy"},
      {"", "<a>&unknown;&#0;&#65;&#x42;&amp x</a>", "a()&unknown;&#0;AB& x"},
      {"", "<a b c=x&amp;y d='1&lt;2' e />", "a@b=@c=x&y@d=1<2@e=()"},
      {"", "<a b=x/>", "a@b=x()"},
      {"", "<!DOCTYPE a [<!ENTITY e '>'>]><?pi a>b?><a><!----><!>&e;</a >", "a()&e;"},
      {"", "<?xml version='1.0' encoding='utf-8'?><a>é</a>", "a()é"},
      {"", "<x:a y:b='1'/>", "a@b=1()"},
      {"IncludeUnknownPrefixes=1", "<x:a y:b='1' xml:lang='en'/>", "x:a@y:b=1@lang=en()"},
      {"PreserveWhitespace=1", "<a> <b> </b> <c> x\n</c></a>", "a(b() c() x\n)"},
      {"ValidateLessThanSign=0", "<a>x<1</a>", "a()x<1"},
      {"HTMLComments=1", "<a><!-- a -- b ---><![if x]>y</a>", "a()y"},
      {"AllowLeadingDigit=1", "<a 1b='x'/>", "a@1b=x()"},
  };
  for (const auto& c : kCases) {
    for (const size_t piece : {SIZE_MAX, size_t{1}}) {
      SCOPED_TRACE(c.text);
      XmlParserComponent xml;
      // Keeps the source text only in the run that reads it whole, so the tree has to come out
      // alike with and without it.
      xml.parser().options.keep_original_text = piece != 1;
      if (*c.setting) {
        ASSERT_OK(xml.DoConfig(c.setting));
      }
      ASSERT_OK(Read(xml, c.text, piece));
      EXPECT_EQ(Outline(xml.parser().root()), c.outline);
    }
  }
}

TEST(XmlParser, TakesMoreNameCharactersWhenAsked) {
  XmlParserComponent xml;
  EXPECT_NE(Read(xml, "<a#b c!d='1'/>"), Status::Ok());
  // Clears the failed read; without it the next text would be added to the broken one.
  xml.parser().Reset();
  xml.parser().AddNameChars("#!");
  ASSERT_OK(Read(xml, "<a#b c!d='1'/>"));
  EXPECT_EQ(Outline(xml.parser().root()), "a#b@c!d=1()");
  // Inside a name only: a name still cannot start with one.
  xml.parser().Reset();
  EXPECT_NE(Read(xml, "<#a/>"), Status::Ok());
}

TEST(XmlParser, ReportsFaults) {
  std::string deep;
  // These 257 tags are never closed, yet the fault has to be 200 for the depth and not 206 for
  // open elements.
  for (int i = 0; i < 257; ++i) deep += "<a>";
  // 4294967361 is 2^32 + 65 and would turn into the letter A if it were cut to 32 bits. The case
  // with the UTF-16 mark holds the lone surrogate D800, and the two bytes after a closed root are
  // the start of a three-byte character that the end of input cuts off.
  const struct {
    // A std::string and not a pointer, because the UTF-16 case contains NUL bytes that would end a
    // C string.
    std::string text;
    int code;
    const char* message = nullptr;
    const char* setting = nullptr;
  } kCases[] = {
      {"<a>1 < 2</a>", 204, "Unescaped character < in the XML"},
      {"<a>& </a>", 204, "Unescaped character & in the XML"},
      {"<a b$='1'/>", 204, "Invalid character $ used as the Attribute Name"},
      {"<a b=></a>", 204, "Invalid XML markup."},
      {"<!-- a -- b --><a/>", 204},
      {"<a></a x>", 204},
      {"<a></b>", 201, "Unbalanced element tag: b"},
      {"<a/></a>", 201},
      {"<a>x</ a>", 206, "Document contains unbalanced elements."},
      {"<a/><b", 205, "Invalid end state for parser."},
      {"text", 210, "DOM tree unavailable: no XML markup was found in input text."},
      {"<a/><b xmlns='u'/>", 211, nullptr, "AllowMoreThanOneRoot=0"},
      {"<a/>text", 212, nullptr, "AllowTextOutsideRoot=0"},
      {"<x:a/>", 202, "Unknown element prefix (can't find namespace): x",
       "IgnoreBadElementPrefixes=0"},
      {"<a x:b=''/>", 203, nullptr, "IgnoreBadAttributePrefixes=0"},
      {"<a>&#xD800;</a>", 434},
      {"<a>&#-1;</a>", 434},
      {"<a>&#4294967361;</a>", 434},
      {"<a>\xC3</a><a/>", 434},
      {"<a/>\xE2\x82", 434},
      {"\xFF\xFE<\0a\0>\0\0\xD8x\0"s, 434},
      {deep, 200},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    XmlParserComponent xml;
    if (c.setting) {
      ASSERT_OK(xml.DoConfig(c.setting));
    }
    MemoryStream stream(c.text);
    EXPECT_EQ(xml.Parse(stream, true).code(), c.code);
    if (c.message) {
      EXPECT_EQ(xml.last_error_text(), c.message);
    }
  }
  EXPECT_EQ(XmlParserComponent().ParseFile("/nonexistent").code(), 302);
}

// Logs each event as a mark, its text and a bar. The hooks run inside Parse, so the start of an
// element can ask the parser for the attributes of the tag being read.
struct Recorder : XmlParserEvents {
  Status Log(std::string_view kind, std::string_view text) {
    log.Append(Concat(kind, text, '|'));
    // Any event whose text is exactly stop makes its hook fail, which shows that Parse gives up
    // and returns the hook's own error.
    return text == "stop" ? error::kInterrupted : Status::Ok();
  }
  Status FireStartElement(const XmlName& name, bool) override {
    // For the element p:a below this gives u, a and 1, the value of k: the namespace declaration
    // before k is not counted as an attribute.
    return Log("<", Concat(name.uri, name.local, parser.GetAttributeValue(0)));
  }
  Status FireEndElement(const XmlName& name, bool empty) override {
    return Log(empty ? "/>" : "</", name.qualified);
  }
  Status FireStartPrefixMapping(std::string_view p, std::string_view) override {
    return Log("+", p);
  }
  Status FireEndPrefixMapping(std::string_view prefix) override { return Log("-", prefix); }
  Status FireText(std::string_view text) override { return Log("", text); }
  Status FireProcessingInstruction(std::string_view text) override { return Log("?", text); }
  Status FireEvalEntity(std::string_view name, ByteString& value) override {
    // Other names leave the value alone and still report success.
    if (name == "me") value = "you";
    return Status::Ok();
  }

  XmlParser parser;
  ByteString log;
};

TEST(XmlParser, RaisesEventsInOrder) {
  Recorder r;
  r.parser.set_events(&r);
  EXPECT_EQ(r.parser.Parse("<?pi a>b?><p:a xmlns:p='u' k='1'>&me;&lt;<b/></p:a>stop<c/>"),
            error::kInterrupted);
  // The prefix is announced before its element and withdrawn after the end tag. The element c is
  // missing because the text before it stopped the parse.
  EXPECT_EQ(r.log, "?pi a>b|+p|<ua1|you|&lt;|<b|/>b|</p:a|-p|stop|");

  r.log.Clear();
  r.parser.Reset();
  // In this mode the b inside script is plain text, the end tag matches in another case and a
  // stray end tag is let through. With double_byte set, 0x81 takes the following less-than sign as
  // its second byte, so that sign opens no tag.
  r.parser.options.strict_markup = false;
  r.parser.options.build_dom = r.parser.options.double_byte = true;
  ASSERT_OK(r.parser.Parse("<script>a<b</SCRIPT></p>\x81<i<br>"));
  EXPECT_EQ(r.log, "<script|a|<b|</SCRIPT|</p|\x81<i|<br|");
  // No tree is available after this read, although build_dom was on.
  EXPECT_EQ(r.parser.Finish(true), error::kXmlNoDom);
}

// A parser that keeps comments and instructions in its DOM, as a host may, and marks the
// boundaries between runs of whitespace.
class MarkupKeeper : public XmlParser, XmlParserEvents {
 public:
  MarkupKeeper() {
    options.build_dom = true;
    // Lets the object receive its own events; the base class that declares the hooks is private,
    // so the conversion only works inside the class.
    set_events(this);
  }
  Status FireComment(std::string_view text) override {
    // Stores the place of the markup in the source along with its text, which the test below reads
    // back as offsets.
    AddMarkupRecord(xml_record::kComment, text, markup_begin(), markup_end());
    // Reports an empty run of whitespace, which is the first pair of brackets in the log below.
    return FireEmptyWhitespace();
  }
  Status FireProcessingInstruction(std::string_view text) override {
    AddMarkupRecord(xml_record::kInstruction, text, markup_begin(), markup_end());
    return Status::Ok();
  }
  Status FireIgnorableWhitespace(std::string_view text) override {
    whitespace.Append(Concat('[', text, ']'));
    return Status::Ok();
  }
  ByteString whitespace;
};

TEST(XmlDom, StepsOverCommentsAndInstructionsItHolds) {
  MarkupKeeper dom;
  const std::string_view text = "<a><!--one--><b/> <?pi two?><c>t</c></a>";
  ASSERT_OK(dom.Parse(text));
  ASSERT_OK(dom.Finish(true));
  // The empty pair comes from the comment, the blank one from the space between b and the
  // instruction.
  EXPECT_EQ(dom.whitespace, "[][ ]");
  EXPECT_EQ(Outline(dom.root()), "a(b()c()t)");

  ByteString all;
  for (XmlNodeRef node = dom.root().FirstChild(XmlNodes::kAll); node;
       node = node.NextSibling(XmlNodes::kAll)) {
    all.Append(Concat(node.GetLocalName(), '/', node.GetParent().GetLocalName(), ';'));
  }
  EXPECT_EQ(all, "one/a;b/a;pi two/a;c/a;");
  const XmlNodeRef comment = dom.root().FirstChild(XmlNodes::kAll);
  // The tag a takes bytes 0 to 2, so the comment begins at 3. It is ten bytes long, and the end is
  // the offset just behind it, 13.
  EXPECT_EQ(xml_record::Read(dom.records(), comment.offset(), xml_record::kSourceBegin), 3u);
  EXPECT_EQ(xml_record::Read(dom.records(), comment.offset(), xml_record::kSourceEnd), 13u);
  EXPECT_TRUE(xml_record::AreSound(dom.records(), dom.root().offset()));

  test::TempDir dir;
  XmlParserComponent xml;
  FileHandle file;
  ASSERT_OK(file.Create(dir.Path("dom")));
  ASSERT_OK(dom.Save(file));
  ASSERT_OK(file.Close());
  ASSERT_OK(xml.LoadDom(dir.Path("dom")));
  EXPECT_EQ(Outline(xml.parser().root()), "a(b()c()t)");
  // Child 2 counts from 0 over all kinds of node: the comment, b, then the instruction. The kept
  // markup therefore survives the file.
  EXPECT_EQ(xml.parser().root().GetChild(2, XmlNodes::kAll).GetLocalName(), "pi two");
}

// The qualified name must match whole: the prefix is part of it, and only elements count.
TEST(XmlDom, ListsTheChildrenOfOneQualifiedName) {
  XmlParserComponent xml;
  ASSERT_OK(Read(xml, kList));
  const XmlNodeRef list = xml.parser().root();
  const auto attributes = [](const std::vector<XmlNodeRef>& nodes) {
    std::string out;
    for (const XmlNodeRef node : nodes) out += Concat(node.GetAttribute("n"), ';').view();
    return out;
  };
  EXPECT_EQ(attributes(list.GetChildrenByName("Item")), "1;3;");
  EXPECT_EQ(attributes(list.GetChildrenByName("x:Item")), "2;");
  // A namespace in front of the local name works in a path, as the next test shows, but not here.
  EXPECT_TRUE(list.GetChildrenByName("urn:extraItem").empty());
  // Value is a grandchild, and only direct children are searched.
  EXPECT_TRUE(list.GetChildrenByName("Value").empty());
  EXPECT_TRUE(list.GetChildrenByName("").empty());
  EXPECT_EQ(list.GetChildrenByName("ds:Signature").at(0).GetChildrenByName("ds:Value").size(), 1u);
}

TEST(XmlPath, SelectsOneElement) {
  // A name without a prefix matches in any namespace, so Item[2] is x:Item. The root has five
  // child elements, so last()-3 is the second. The step -- goes down to a first child. 4294967297
  // is 2^32 + 1 and must not pass as 1.
  const struct {
    const char* path;
    // Also filled in for failures: an absolute path that fails ends at the document, a relative
    // one at the root element.
    const char* reached;
    const char* text;
    int code = 0;
  } kCases[] = {
      {"/List/Signature/ds:Value", "/List/ds:Signature/ds:Value", "v"},
      {"/urn:listList/urn:extraItem/", "/List/x:Item", "<ü>]"},
      {"Item[2]", "/List/x:Item[2]", "<ü>]"},
      {"Item[@m='a/b<']", "/List/x:Item", "<ü>]"},
      {"Info/Größe/../Next/when", "/List/Info/Next/when", "2030"},
      {"/[1]/[last()-3]", "/List/[2]", "one"},
      {"[5]Value", "/List/[5]/ds:Value", "v"},
      {"--/next()/next()/prev()", "/List/Item", "one"},
      {"--/prev()/last()/--", "/List/ds:Signature/ds:Value", "v"},
      {"/Other", "/", "", 209},
      {"/List[2]", "/", "", 207},
      {"Item[4]", "/List", "", 208},
      {"urn:extraItem[2]", "/List", "", 208},
      {"Item[x]", "/List", "", 207},
      {"[last()+1]", "/List", "", 207},
      {"[4294967297]", "/List", "", 207},
      {"..", "/List", "", 208},
      {"*17", "/List", "", 207},
  };
  XmlParserComponent xml;
  XmlParser& parser = xml.parser();
  EXPECT_EQ(xml.SetXPath("/"), error::kXmlNoDom);
  ASSERT_OK(Read(xml, kList));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    ASSERT_OK(xml.SetXPath("/"));
    // Must leave the position alone, or the relative path on the next line would start from the
    // wrong node.
    EXPECT_EQ(parser.XPathExists(c.path), c.code == 0);
    EXPECT_EQ(xml.SetXPath(c.path).code(), c.code);
    EXPECT_EQ(parser.xpath(), c.reached);
    EXPECT_EQ(parser.current().GetText(), c.text);
  }

  ASSERT_OK(xml.SetXPath("Item[@n=2]"));
  EXPECT_FALSE(parser.TrySetXPath("../Info/Missing"));
  // Still the second Item: the failed attempt did not move, although part of its path exists. The
  // attribute is found in spite of the capital letter.
  EXPECT_EQ(xml.GetAttribute("N"), "2");
  EXPECT_EQ(xml.GetAttributePrefix(1), "x");
  EXPECT_EQ(xml.CheckAttributeIndex(2).code(), 101);
  // A star with a number selects a node by its record offset.
  ASSERT_OK(xml.SetXPath(Concat('*', parser.root().FindPath("Signature/Value").offset())));
  // The element declares nothing itself. Its list holds what it inherits: the default namespace, x
  // and ds, so index 3 is past the end.
  EXPECT_EQ(xml.GetNamespaceURI(1), "urn:extra");
  EXPECT_EQ(xml.GetNamespacePrefix(2), "ds");
  EXPECT_FALSE(xml.GetNamespacePrefix(3));
  ASSERT_OK(xml.DoConfig("XSubTree"));
  EXPECT_EQ(xml.config_answer(), "<ds:Value>v</ds:Value>");
}

TEST(XmlPath, CountsThroughManyChildrenInLinearTime) {
  constexpr int kCount = 50000;
  XmlParserComponent xml;
  ASSERT_OK(xml.ParseText("<a>"));
  for (int i = 1; i <= kCount; ++i) ASSERT_OK(xml.ParseText(Concat("<b>", i, "</b>")));
  ASSERT_OK(xml.ParseText("<open>"));
  // Counting from the first child each time would take 50,000 * 50,001 / 2, about 1.25 billion
  // steps.
  for (int i = 1; i <= kCount; ++i) {
    ASSERT_OK(xml.SetXPath(Concat("/a/[", i, ']')));
    ASSERT_EQ(xml.parser().current().GetText(), Concat(i));
  }
  // Goes backwards after the rising loop, so a position remembered from child 50,000 must not be
  // used as the start.
  ASSERT_OK(xml.SetXPath("/a/[9]"));
  EXPECT_EQ(xml.parser().current().GetText(), "9");
  ASSERT_OK(xml.SetXPath("/[lastUnclosed()]"));
  EXPECT_EQ(xml.parser().current().GetName(), "open");
}

TEST(XmlDom, StaysSoundThroughEdits) {
  test::TempDir dir;
  XmlParserComponent xml;
  ASSERT_OK(Read(xml, "<a><p:b xmlns:p='u'/><c><d/></c><q:e xmlns:q='v' q:k='1'><f/>t</q:e></a>"));
  // One handle serves through all the edits, while children are looked up anew each time.
  const XmlNodeRef root = xml.parser().root();
  ASSERT_OK(root.GetChild("c").SetText("new"));
  ASSERT_OK(root.GetChild("c").RemoveChild(root.FindPath("c/d")));
  ASSERT_OK(root.GetChild("e").SetText("longer text"));
  ASSERT_OK(root.RemoveChild(root.GetChild(0)));
  // f is a grandchild of the root, and a node can only be removed through its own parent.
  EXPECT_EQ(root.RemoveChild(root.FindPath("e/f")), error::kOutOfRange);
  EXPECT_EQ(Outline(root), "a(c()newq:e@k=1(f())longer text)");
  ASSERT_OK(root.GetChild("e").RemoveChildren());

  ASSERT_OK(xml.SaveDom(dir.Path("dom")));
  ASSERT_OK(xml.LoadDom(dir.Path("dom")));
  EXPECT_EQ(Outline(xml.parser().root()), "a(c()newq:e@k=1()longer text)");
  ASSERT_OK(xml.SetXPath("/a/[last()]"));
  EXPECT_EQ(xml.GetAttributePrefix(0), "q");
  std::string_view source;
  // The source text is not part of the saved file, so after loading there is nothing to cut a
  // subtree from.
  EXPECT_EQ(xml.GetSubTree(source), error::kXmlNoSourceText);
}

TEST(XmlDom, WritesItsFileFormat) {
  test::TempDir dir;
  XmlParserComponent xml;
  ASSERT_OK(Read(xml, "<a x='1'>t</a>"));
  ASSERT_OK(xml.SaveDom(dir.Path("dom")));
  // Pins the file byte for byte, so any change to the layout of records shows up here.
  EXPECT_EQ(dir.Read("dom"),
            test::FromHex("0701 10000000  50000000 10000000 00000000 00000000"
                          "45000000 3c000000 68000000 00000000 00000000 00000000 00000000 10000000"
                          "01000000 5c000000 00000000 0e000000 09000000 0a000000 61000000"
                          "41000000 10000000 00000000 78003100  54000000 0c000000 74000000"));
  // This file starts with the same two bytes as a saved one but ends too soon, which gives a
  // different error from a file with another beginning.
  EXPECT_EQ(xml.LoadDom(dir.Write("short", "\x07\x01xyz")), error::kFailed);
  EXPECT_EQ(xml.LoadDom(dir.Write("other", "<a></a>")), error::kXmlBadDomFile);
}

TEST(XmlDom, SurvivesDamagedFilesAndTexts) {
  test::TempDir dir;
  XmlParserComponent xml;
  ASSERT_OK(Read(xml, kList));
  ASSERT_OK(xml.SaveDom(dir.Path("dom")));
  const std::string sound = dir.Read("dom");
  // The fixed seed gives the same damage in every run, so a failure can be repeated.
  std::mt19937 random(1);
  // Checks no results: the calls only have to return, whatever tree they find, and that includes
  // the state after a refused file.
  const auto exercise = [&] {
    const XmlNodeRef root = xml.parser().root();
    Outline(root);
    root.GetChild(1).SetText("x").Ignore();
    root.RemoveChild(root.FirstChild()).Ignore();
    xml.parser().TrySetXPath("/[1]/[last()]/prev()");
    xml.GetNamespaceURI(1);
    Outline(root);
  };
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string file = sound;
    file[random() % file.size()] = static_cast<char>(random());
    // Not every changed byte can be noticed, for instance one inside a text, so a load may also
    // succeed with altered content.
    refused += xml.LoadDom(dir.Write("dom", file)) == error::kXmlBadDomFile;
    exercise();

    std::string text = kList;
    // The literal has exactly 14 characters, the last being the written NUL, so the index runs
    // from 0 to 13.
    for (int n = 0; n < 3; ++n) text[random() % text.size()] = "<>/!?&'\"=[]- \0"[random() % 14];
    xml.parser().Reset();
    xml.parser().options.keep_original_text = i % 2;
    Read(xml, text, 1 + random() % 9).Ignore();
    exercise();
  }
  // At least a quarter of the files must be refused, or the loop would hardly reach the checks in
  // LoadDom.
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace vellumark
