/*
 * Builds the tree, reports elements through the hooks and answers path queries, while the scanning
 * methods of the class decide when. StartItem prepares the next member or element before its first
 * byte is read; CloseValue completes it, and DropItem takes it back if nothing came. With
 * build_dom, current_ is the node being read and nodes_ owns the nodes. Without it, current_ stays
 * null and element_path_ keeps the open names instead. Paths start from the root or from
 * selected_, which FindPath moves on success.
 */
#include "xml/json/parser.h"

#include "core/number_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

constexpr size_t kUnitEscapeSize = 6;

bool StartsWithUnitEscape(std::string_view text) {
  return text.size() >= kUnitEscapeSize && text.starts_with("\\u");
}

char32_t EscapedUnit(std::string_view text) {
  const auto byte = [&](size_t at) { return HexTextToLong(text.substr(at, 2)) & 0xFF; };
  return static_cast<char32_t>(byte(2) << 8 | byte(4));
}

/// Decodes the escape at the front of `text`, which has two bytes or more, and returns its length.
size_t AppendEscape(std::string_view text, ByteString& out) {
  if (!StartsWithUnitEscape(text)) {
    constexpr std::string_view kLetters = "nrtbf\"/\\";
    constexpr std::string_view kValues = "\n\r\t\b\f\"/\\";
    // The position of the letter picks the value at the same position. An unknown letter is copied
    // together with its backslash.
    const size_t known = kLetters.find(text[1]);
    out.Append(known == std::string_view::npos ? text.substr(0, 2) : kValues.substr(known, 1));
    return 2;
  }
  const char32_t unit = EscapedUnit(text);
  const std::string_view rest = text.substr(kUnitEscapeSize);
  if (IsHighSurrogate(unit) && StartsWithUnitEscape(rest) && IsLowSurrogate(EscapedUnit(rest))) {
    AppendUtf8(out, JoinSurrogates(unit, EscapedUnit(rest)));
    return 2 * kUnitEscapeSize;
  }
  // U+0000 is a character of the string like any other (RFC 8259 section 7).
  AppendUtf8(out, IsScalarValue(unit) ? unit : kReplacementCharacter);
  return kUnitEscapeSize;
}

}  // namespace

void JsonParser::Reset() {
  options = {};
  input_.Clear();
  position_ = token_start_ = delimiter_matched_ = 0;
  // The value 0 is State::kStart; the enumerators are not visible here.
  state_ = {};
  escaped_ = 0;
  wrapped_ = false;
  containers_.clear();
  last_type_ = JsonType::kObject;
  DeleteTree();
}

void JsonParser::DeleteTree() {
  nodes_.clear();
  // Both point into nodes_, so they must not outlast it.
  current_ = selected_ = nullptr;
  element_path_.clear();
  path_.Clear();
}

ByteString JsonParser::DecodeValue(std::string_view text) const {
  // A token that begins with a quote also ends with one, since ScanString hands it over at the
  // closing quote.
  if (options.strip_quotes && text.starts_with('"')) text = text.substr(1, text.size() - 2);
  if (!options.decode_escapes) return text;
  ByteString out;
  // The second test gives AppendEscape the two bytes it needs. A lone backslash at the end is
  // copied as it is.
  for (size_t at = 0; (at = text.find('\\')) != std::string_view::npos && at + 1 < text.size();) {
    out.Append(text.substr(0, at));
    text.remove_prefix(at + AppendEscape(text.substr(at), out));
  }
  out.Append(text);
  return out;
}

void JsonParser::AddNode() {
  // A deque keeps its elements in place when it grows at the end, so the pointers between nodes
  // stay valid.
  XPathCursor& node = nodes_.emplace_back();
  if (current_) current_->AppendChild(node);
  current_ = &node;
}

bool JsonParser::InsideBracket() const {
  return names_brackets() && !containers_.empty() && containers_.back() == JsonType::kArray;
}

Status JsonParser::OpenContainer(JsonType type) {
  // With 1000 containers open, the next one is refused before any state changes.
  if (containers_.size() == kMaxJsonDepth) {
    return SetError(error::kJsonCannotGrow,
                    Concat("JSON is nested deeper than ", kMaxJsonDepth, " levels."));
  }
  if (current_) {
    current_->type = type;
    current_->value_start = token_start_;
  }
  if (containers_.empty()) {
    if (current_) current_->name.Assign("json");
    VM_TRY(StartElement("json"));
  }
  // StartItem looks at the innermost container, so the push comes first.
  containers_.push_back(type);
  if (names_brackets()) return StartElement(type == JsonType::kArray ? "[" : "{");
  return StartItem();
}

/// Begins a member or element before it is known that one follows.
Status JsonParser::StartItem() {
  if (current_) AddNode();
  // A member is reported later, when ScanString has its key.
  if (containers_.back() == JsonType::kObject || names_brackets()) return Status::Ok();
  return StartElement("");
}

/// Takes back the last StartItem: the container was empty or ended in a comma.
Status JsonParser::DropItem(JsonType container) {
  if (!current_) {
    // StartItem has already reported an element "" here, and this ends it.
    return container == JsonType::kArray && !names_brackets() ? EndElement("") : Status::Ok();
  }
  if (selected_ == current_) selected_ = nullptr;
  current_ = current_->parent;
  current_->RemoveLastChild();
  // The unused item is the newest node, so it is the last in nodes_ and nothing hangs below it.
  nodes_.pop_back();
  return Status::Ok();
}

Status JsonParser::CloseValue(JsonType type) {
  // The conditional yields a copy of the name. EndElement pops element_path_ before it passes the
  // name on, so a view of the entry would dangle.
  if (!current_) return EndElement(element_path_.empty() ? ShortString() : element_path_.back());
  XPathCursor& node = *current_;
  node.type = type;
  node.end_offset = position_;
  VM_TRY(FireEndElement(node.name));
  // Closing a root container leaves current_ null, so the next AddNode makes a node without a
  // parent.
  current_ = node.parent;
  return Status::Ok();
}

Status JsonParser::StartElement(std::string_view name) {
  if (!options.build_dom) element_path_.emplace_back(name);
  return FireStartElement(name);
}

Status JsonParser::EndElement(std::string_view name) {
  if (!element_path_.empty()) element_path_.pop_back();
  return FireEndElement(name);
}

Status JsonParser::FindPath(std::string_view path) {
  if (path.empty() || path == "." || path == "@") return error::kJsonInvalidPath;
  if (nodes_.empty()) return error::kJsonNoDom;

  const bool json_path = options.force_json_path || IsJsonPath(path);
  const bool from_root = !selected_ || path.starts_with(json_path ? '$' : '/');
  XPathCursor& start = from_root ? nodes_.front() : *selected_;
  XPathCursor* node =
      json_path ? start.EvaluateJsonPath(path) : start.EvaluateXPath(path, from_root);
  if (!node) return error::kJsonInvalidPath;

  selected_ = node;
  if (options.canonical_path) {
    // The evaluation has just stored the indexes that these texts print.
    path_ = json_path ? node->GetJsonPath() : node->GetXPath();
  } else {
    path_.Assign(path);
  }
  return Status::Ok();
}

Status JsonParser::SelectPath(std::string_view path) {
  const Status status = FindPath(path);
  if (status.ok()) return status;
  return SetError(status, status == error::kJsonNoDom
                              ? "DOM tree unavailable (set BuildDOM to TRUE and reparse)."
                              : "Invalid XPath.");
}

std::string_view JsonParser::GetText(const XPathCursor& node) const {
  const bool composite = node.type == JsonType::kObject || node.type == JsonType::kArray;
  if (!composite || !options.raw_composite_text || !options.keep_input) return node.text;
  // A container still being read has an end_offset of 0 and gives no text. In {"a":[1,2]} the
  // array runs from 5 to 10, which is five bytes.
  if (node.end_offset <= node.value_start || node.end_offset > input_.size()) return {};
  return input_.view().substr(node.value_start, node.end_offset - node.value_start);
}

Status JsonParser::GetNodeType(JsonType& type) {
  const XPathCursor* node = selected_ ? selected_ : current_;
  // With a tree, current_ is null once a top-level container has closed, so a path has to be
  // selected first. A top-level scalar stays current.
  if (options.build_dom && !node) return SetError(error::kXmlInvalidXPath, "Invalid JSONPath.");
  type = node ? node->type : last_type_;
  return Status::Ok();
}

}  // namespace vellumark
