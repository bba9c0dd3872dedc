#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "core/configurable_object.h"
#include "xml/errors.h"
#include "xml/json/node.h"

namespace vellumark {

/// Whether the input is one JSON document, several in a row, or several between record delimiters.
enum class JsonRecordMode { kOneDocument, kSequence, kDelimited };

/// How a JsonParser reads: what it builds, and what it gives back of strings and composites.
struct JsonOptions {
  /// Builds the tree that paths select from. Off, only the hooks report what is read.
  bool build_dom = false;
  /// For string values and keys.
  bool strip_quotes = false;
  bool decode_escapes = false;
  /// GetText of an object or array gives its JSON text. Needs keep_input.
  bool raw_composite_text = false;
  bool keep_input = false;
  /// With several documents, the tree is that of the last.
  JsonRecordMode record_mode = JsonRecordMode::kOneDocument;
  ShortString record_start;
  ShortString record_end;
  bool ignore_trailing_content = false;
  /// Without a tree, the hooks report "[", "]", "{" and "}" as elements.
  bool bracket_names = false;
  bool force_json_path = false;
  /// path() is the selected node's own path, not the one passed in.
  bool canonical_path = true;
};

/// Objects and arrays nest at most this deep. Python's json gives up just short of it, and no
/// document of this library's users comes near; the bound keeps a text of brackets from growing the
/// tree and the stacks without end.
inline constexpr size_t kMaxJsonDepth = 1000;

/// Reads JSON in pieces of any size and presents it as a tree of elements. It tolerates comments,
/// parentheses around the document, trailing commas, keywords in any case inside containers and any
/// run of number characters. A document that is cut off is no error. A container nested deeper than
/// kMaxJsonDepth, and memory that runs out, give kJsonCannotGrow; Reset then reads anew.
class JsonParser : public ConfigurableObject {
 public:
  JsonParser() = default;
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;

  JsonOptions options;

  /// Also resets the options.
  void Reset();
  Status Input(std::string_view text);

  /// Takes an XPath ("/json/keys/[1]") or a JSONPath ("$.keys[0]"). A failure keeps the selection.
  Status SelectPath(std::string_view path);
  /// Selects too, but sets no error.
  bool HasPath(std::string_view path) { return FindPath(path).ok(); }
  const ByteString& path() const { return path_; }
  const XPathCursor* selected() const { return selected_; }
  /// Of the selected node.
  std::string_view GetText() const { return selected_ ? GetText(*selected_) : ""; }
  std::string_view GetText(const XPathCursor& node) const;
  /// Of the selected node, else of the one being read; without a tree, of the last value.
  Status GetNodeType(JsonType& type);

 protected:
  /// A failure stops the parse and becomes its result.
  virtual Status FireStartDocument() { return {}; }
  virtual Status FireEndDocument() { return {}; }
  virtual Status FireStartElement(std::string_view /*name*/) { return {}; }
  virtual Status FireEndElement(std::string_view /*name*/) { return {}; }
  virtual Status FireCharacters(std::string_view /*text*/) { return {}; }
  virtual Status FireIgnorableWhitespace(std::string_view /*text*/) { return {}; }

 private:
  enum class State : uint8_t;

  Status Run(std::string_view text);
  Status Step();
  Status Enter(State state);
  Status StepBetweenTokens();
  Status MatchDelimiter(char c, std::string_view delimiter, std::string_view which);
  Status ScanValueStart(char c);
  Status ScanAfterValue(char c);
  Status ScanString();
  Status ScanBareValue();
  Status ScanComment(char c);
  Status ScanAfterDocument(char c);
  Status ScanRecordStart(char c);
  Status ScanRecordEnd(char c);
  Status StartComment();
  Status InvalidMarkup();

  std::string_view TakeToken();
  ByteString DecodeValue(std::string_view text) const;
  void AddNode();
  void DeleteTree();
  bool names_brackets() const { return options.bracket_names && !options.build_dom; }
  bool InsideBracket() const;
  Status OpenContainer(JsonType type);
  Status StartItem();
  Status DropItem(JsonType container);
  Status CloseContainer(JsonType type, bool item_unused);
  Status EndScalar(JsonType type);
  Status CloseValue(JsonType type);
  Status StartElement(std::string_view name);
  Status EndElement(std::string_view name);
  Status EndDocument();
  Status FindPath(std::string_view path);

  ByteString input_;
  size_t position_ = 0;
  size_t token_start_ = 0;
  State state_{};
  /// Where a comment returns to.
  State return_state_{};
  /// Bytes of a string that an escape still covers; -1 directly after the backslash.
  int escaped_ = 0;
  size_t delimiter_matched_ = 0;
  bool wrapped_ = false;
  std::vector<JsonType> containers_;
  JsonType last_type_ = JsonType::kObject;
  /// The names of the open elements, kept when there is no tree.
  std::vector<ShortString> element_path_;

  /// The root comes first. Flat ownership frees a tree of any depth without recursion.
  std::deque<XPathCursor> nodes_;
  XPathCursor* current_ = nullptr;
  XPathCursor* selected_ = nullptr;
  ByteString path_;
};

}  // namespace vellumark
