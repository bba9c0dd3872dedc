/*
 * Tests a JSON parser against Python's reader, fixed lists of good and bad texts, its nesting
 * bound and a very large input. Tests of the tree pass text to Input, move a cursor with
 * SelectPath and then read the node under it, so a path has to be selected before that node is
 * read. Tests of streaming compare a log that the parser's hooks fill while it reads.
 */
#include <string>

#include "support/expect.h"
#include "xml/json/parser.h"

namespace vellumark {
namespace {

// The one number has to stay a float, because the Python script below marks only floats as
// numbers; a plain 7 would come out there as kind 4, not 3.
const std::string kKeys = R"({"kty": "RSA", "keys": [{"n": -1.5e+3, "on": true}, {"a.b": null}],
  "e\u0073c": "\"\\\/\b\f\n\r\t\u00e9\u0000\ud83d\ude00é\\", "empty": [{}, [], ""]})";

/// Writes down what the hooks report.
struct Parser : JsonParser {
  explicit Parser(bool build_dom = true) {
    options.build_dom = build_dom;
    options.strip_quotes = options.decode_escapes = true;
  }
  Status Log(std::string_view text) {
    log.Append(text);
    return Status::Ok();
  }
  Status FireStartElement(std::string_view name) override { return Log(Concat('<', name, '>')); }
  Status FireEndElement(std::string_view name) override { return Log(Concat("</", name, '>')); }
  Status FireCharacters(std::string_view text) override { return Log(text); }
  Status FireEndDocument() override { return Log(";"); }

  ByteString log;
};

// Walks the tree depth first. The digit after the name is the node type: 0 object, 1 array, 2
// string, 3 number, 4 boolean, 5 null, so a number 12 named a gives a3(12).
ByteString Outline(const XPathCursor& node) {
  ByteString out = Concat(node.name, static_cast<int>(node.type), '(', node.text);
  for (auto* child = node.first_child; child; child = child->next_sibling) {
    out.Append(Outline(*child));
  }
  return Concat(out, ')');
}

TEST(Json, AgreesWithPythonWhereverTheTextIsCut) {
  const std::string expected = test::TempDir().Python(R"(
import json, sys
class Number(str): pass
def outline(name, v):
    if type(v) is dict: kind, text = 0, ''.join(outline(*item) for item in v.items())
    elif type(v) is list: kind, text = 1, ''.join(outline('', item) for item in v)
    elif isinstance(v, str): kind, text = 2 + (type(v) is Number), v
    else: kind, text = 4 + (v is None), json.dumps(v)
    return f'{name}{kind}({text})'
sys.stdout.buffer.write(outline('json', json.load(sys.stdin.buffer, parse_float=Number)).encode())
)",
                                                      kKeys);
  // Shows that the NUL and the bytes after it came through the pipe, so the loop compares against
  // a complete outline.
  ASSERT_NE(expected.find(std::string("\xC3\xA9\0\xF0", 4)), std::string::npos);
  // Cut 0 passes an empty first piece. Later cuts split escapes, the surrogate pair, the number
  // and the raw two-byte letter.
  for (size_t cut = 0; cut < kKeys.size(); ++cut) {
    Parser json;
    ASSERT_OK(json.Input(kKeys.substr(0, cut)));
    ASSERT_OK(json.Input(kKeys.substr(cut)));
    ASSERT_OK(json.SelectPath("/json"));
    ASSERT_EQ(Outline(*json.selected()), expected) << cut;
  }
}

TEST(Json, IsLenientInFixedWays) {
  const struct {
    const char* text;
    const char* outline;
  } kAccepted[] = {
      {"(/***/[1-2,True// c\n,]) ", "json1(3(1-2)4(True))"},
      {R"({"a":"\q\ud83dx",})", "json0(a2(\\q\uFFFDx))"},
      {"12", "3(12)"},
      {"\"s\"", "2(s)"},
      {"null ", "5(null)"},
  };
  for (const auto& c : kAccepted) {
    Parser json;
    ASSERT_OK(json.Input(c.text));
    ASSERT_OK(json.SelectPath("/"));
    EXPECT_EQ(Outline(*json.selected()), c.outline);
  }
  for (const char* text : {"True", "[1x]", "[falsey", "[1}", "[,]", "{a:1}", "{\"a\"1}", "{\"a\":}",
                           "{\"a\":]", "[1 2]", "{} x", "{})", "[]]", "]", "/x"}) {
    EXPECT_EQ(Parser().Input(text), error::kJsonInvalidMarkup) << text;
  }
}

std::string Nested(size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += "0";
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Json, ReadsNestingToItsBoundAndRefusesDeeper) {
  for (const bool build_dom : {true, false}) {
    SCOPED_TRACE(build_dom ? "tree" : "streaming");
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
      Parser deepest(build_dom);
      ASSERT_OK(deepest.Input(Nested(kMaxJsonDepth, open, close)));
      if (build_dom) {
        ASSERT_OK(deepest.SelectPath("/json"));
        const XPathCursor* node = deepest.selected();
        // The root is itself the outermost container, so the steps down to the scalar equal the
        // number of containers: [[0]] takes two.
        size_t depth = 0;
        for (; node->first_child; node = node->first_child) ++depth;
        EXPECT_EQ(depth, kMaxJsonDepth);
        EXPECT_EQ(node->text, "0");
      } else {
        EXPECT_TRUE(deepest.log.view().ends_with("</json>;"));
      }

      Parser deeper(build_dom);
      EXPECT_EQ(deeper.Input(Nested(kMaxJsonDepth + 1, open, close)), error::kJsonCannotGrow);
      EXPECT_EQ(deeper.last_error_text(), "JSON is nested deeper than 1000 levels.");
    }
    // The text that once grew the parser to gigabytes, handed in as a reader would.
    Parser brackets(build_dom);
    // A single piece already holds 1,048,576 open brackets, far more than the bound.
    const std::string megabyte(1 << 20, '[');
    Status status;
    for (int i = 0; i < 10 && status.ok(); ++i) status = brackets.Input(megabyte);
    EXPECT_EQ(status, error::kJsonCannotGrow);
    EXPECT_EQ(brackets.last_error_text(), "JSON is nested deeper than 1000 levels.");
  }
}

TEST(Json, ReadsAHundredMegabytesOfOrdinaryDepth) {
  // A record takes about 275 bytes, so 400,000 of them give about 110 million, just above the
  // 104,857,600 asked for below.
  constexpr int kRecords = 400'000;
  const std::string name(220, 'n');
  Parser json;
  json.options.decode_escapes = false;
  ASSERT_OK(json.Input("{\"records\": ["));
  std::string piece;
  size_t total = 0;
  for (int i = 0; i < kRecords; ++i) {
    piece += Concat(i == 0 ? "" : ",", "{\"id\": ", i, ", \"name\": \"", name, i,
                    "\", \"tags\": [true, null]}")
                 .view();
    if (piece.size() < (1 << 20) && i + 1 < kRecords) continue;
    total += piece.size();
    ASSERT_OK(json.Input(piece));
    piece.clear();
  }
  ASSERT_OK(json.Input("]}"));
  EXPECT_GT(total, size_t{100} << 20);
  ASSERT_OK(json.SelectPath("$.records[399999].name"));
  EXPECT_EQ(json.GetText(), Concat(name, kRecords - 1));
  ASSERT_OK(json.SelectPath("/json/records"));
  EXPECT_EQ(json.selected()->child_count, kRecords);
}

TEST(Json, SelectsByEitherPathLanguage) {
  // The order of the rows matters, since a relative path starts where the row before it ended.
  // From kty, next() reaches keys, last()-1 of its two items is 1, and ../../[2] climbs back to
  // keys. Slash paths count from 1 and dollar paths from 0, so [2] and $.keys[1] both mean the
  // second item.
  const struct {
    const char* path;
    const char* canonical;
    const char* text;
  } kCases[] = {
      {"/json/KTY", "/json/kty", "RSA"},
      {"next()/[last()-1]/n", "/json/keys/[1]/n", "-1.5e+3"},
      {"../../[2]", "/json/keys/[2]", "{\"a.b\": null}"},
      {"$.keys[1]['a.b']", "$['keys'][1]['a.b']", "null"},
      {"/*/last()", "/json", kKeys.c_str()},
      {"empty.[last()]", "$['empty'][3]", ""},
  };
  Parser json;
  EXPECT_EQ(json.SelectPath("/json"), error::kJsonNoDom);
  json.options.raw_composite_text = json.options.keep_input = true;
  ASSERT_OK(json.Input(kKeys));
  for (const auto& c : kCases) {
    ASSERT_OK(json.SelectPath(c.path)) << c.path;
    EXPECT_EQ(json.path(), c.canonical);
    EXPECT_EQ(json.GetText(), c.text);
  }
  // The items [0] and $.keys[2] lie just outside the two that exist, each in its own way of
  // counting.
  for (const char* path : {"", ".", "@", "/kty", "/json[2]", "/json/keys/[0]", "/json/keys/[3]",
                           "/json/keys/[x]", "$.keys[2]", "$..kty"}) {
    EXPECT_EQ(json.SelectPath(path), error::kJsonInvalidPath) << path;
  }
  // The refused paths left the cursor on the empty string from the last row. A zero type would
  // mean an object, so the call must have filled it in.
  JsonType type{};
  ASSERT_OK(json.GetNodeType(type));
  EXPECT_EQ(type, JsonType::kString);
}

TEST(Json, StreamsDocumentsAndRecords) {
  Parser sequence(false);
  sequence.options.record_mode = JsonRecordMode::kSequence;
  ASSERT_OK(sequence.Input(R"({"a":[1,2]} {})"));
  EXPECT_EQ(sequence.log, "<json><a><>1</><>2</></a></json>;<json></json>;");

  Parser framed(false);
  framed.options.record_mode = JsonRecordMode::kDelimited;
  framed.options.bracket_names = true;
  framed.options.record_start = "\x1E";
  framed.options.record_end = "\n";
  ASSERT_OK(framed.Input("\x1E{\"a\":[1,{}]}\n\x1E[]\n"));
  EXPECT_EQ(framed.log, "<json><{><a><[>1</><{></}></]></a></}></json>;<json><[></]></json>;");
  EXPECT_EQ(framed.Input("[]"), error::kJsonInvalidMarkup);
  EXPECT_EQ(framed.last_error_text(), "Invalid record start delimiter found.");
}

}  // namespace
}  // namespace vellumark
