/*
 * Links JSON values into a tree and resolves two path languages over it. Both evaluators cut a
 * path into steps and move from node to node until the path ends or a step finds nothing. Their
 * child steps meet in SelectChild, which takes the base of the index from the caller. A step with
 * an index also stores that index in the node it reaches, and GetXPath and GetJsonPath later print
 * it for nodes without a name. Evaluating a path therefore changes the tree, even when a later
 * step fails.
 */
#include "xml/json/node.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr size_t kNowhere = std::string_view::npos;

struct PathStep {
  ByteString name;
  // Points into the path text, which has to outlive the step. An empty "[]" still counts as an
  // index, and ParseCount turns it into -1.
  std::optional<std::string_view> index;
};

/// Splits "name[index]". A backslash makes a bracket or a backslash part of the name.
PathStep SplitStep(std::string_view text) {
  PathStep step;
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\[1\]" gives the name "a[1]" and no index.
    if (text[i] == '\\' && text.substr(i + 1, 1).find_first_of("[]\\") == 0) {
      ++i;
    } else if (const size_t close = text[i] == '[' ? text.find(']', i) : kNowhere;
               close != kNowhere) {
      // Text after the closing bracket is dropped. A '[' with no ']' behind it stays part of the
      // name.
      step.index = text.substr(i + 1, close - i - 1);
      break;
    }
    step.name.AppendChar(text[i]);
  }
  return step;
}

/// Digits only; -1 for anything else.
int ParseCount(std::string_view text) {
  int value = -1;
  // from_chars leaves the value alone when the text is empty or too large for an int, so both also
  // give -1.
  if (std::all_of(text.begin(), text.end(), IsDigit)) {
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return value;
}

bool CountsFromEnd(const PathStep& step) { return step.index && step.index->starts_with("last()"); }

// Follows `link` from `node` and passes over `skip` matches, so a skip of 2 gives the third. A
// negative skip, as a bad index produces, finds nothing.
XPathCursor* FindMatch(XPathCursor* node, XPathCursor* XPathCursor::*link, std::string_view name,
                       int skip) {
  if (skip < 0) return nullptr;
  while (node && !(node->NameMatches(name) && skip-- == 0)) node = node->*link;
  return node;
}

/// `base` is the index of the first child: 1 in XPath, 0 in JSONPath.
XPathCursor* SelectChild(XPathCursor& parent, const PathStep& step, int base) {
  if (!step.index) return FindMatch(parent.first_child, &XPathCursor::next_sibling, step.name, 0);

  XPathCursor* child = nullptr;
  int index = 0;
  if (CountsFromEnd(step)) {
    std::string_view count = *step.index;
    CutAtChar(count, '-');
    count = StringUtil::Trim(count, " ");
    // "last()-1" leaves "1" here, and "last()" leaves nothing.
    const int back = count.empty() ? 0 : ParseCount(count);
    child = FindMatch(parent.last_child, &XPathCursor::previous_sibling, step.name, back);
    index = parent.child_count - back;
  } else {
    index = ParseCount(*step.index);
    // "[1]" in XPath and "[0]" in JSONPath both skip 0 matches. "[0]" in XPath skips -1 and finds
    // nothing.
    child = FindMatch(parent.first_child, &XPathCursor::next_sibling, step.name, index - base);
  }
  if (child) child->selected_index = index;
  return child;
}

XPathCursor* ApplyXPathStep(XPathCursor& node, std::string_view text, bool names_self) {
  if (text == ".") return &node;
  if (text == ".." || text == "Parent::" || text == "++") return node.parent;
  if (text == "next()" || text == "following-sibling::*[1]") return node.next_sibling;
  if (text == "prev()" || text == "preceding-sibling::*[1]") return node.previous_sibling;
  // As a step of its own, this means the last sibling, not the last child.
  if (text == "last()") return node.parent ? node.parent->last_child : &node;
  if (text == "child::*[1]" || text == "--") return node.first_child;

  const PathStep step = SplitStep(text);
  if (!names_self) return SelectChild(node, step, 1);
  // The step is tested against this node, not its children. "json[1]" fits too, while "json[2]"
  // fits just when the node has no children.
  if (node.NameMatches(step.name) &&
      (!step.index || !node.first_child || CountsFromEnd(step) || ParseCount(*step.index) == 1)) {
    return &node;
  }
  return CountsFromEnd(step) ? SelectChild(node, step, 1) : nullptr;
}

/// Takes a name, or a bracket with its contents, from the front of a JSONPath.
std::string_view TakeJsonPathStep(std::string_view& path) {
  const bool bracket = path.starts_with('[');
  bool quoted = false;
  size_t end = bracket ? 1 : 0;
  for (; end < path.size(); ++end) {
    // Dots and brackets between quotes belong to the key, so "['a.b'].c" yields "['a.b']" first.
    if (path[end] == '\'') quoted = !quoted;
    if (quoted) continue;
    if (path[end] == '.' || path[end] == '[') break;
    if (bracket && path[end] == ']') {
      ++end;
      break;
    }
  }
  const std::string_view step = path.substr(0, end);
  path.remove_prefix(end);
  return step;
}

std::vector<const XPathCursor*> FromRootTo(const XPathCursor* node) {
  std::vector<const XPathCursor*> chain;
  for (; node; node = node->parent) chain.push_back(node);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

ByteString IndexText(const XPathCursor& node) {
  return node.selected_index < 0 ? ByteString() : Concat('[', node.selected_index, ']');
}

}  // namespace

void XPathCursor::AppendChild(XPathCursor& child) {
  child.parent = this;
  // Has to run before last_child changes. The child's own next_sibling is not touched, so it must
  // already be null.
  child.previous_sibling = last_child;
  (last_child ? last_child->next_sibling : first_child) = &child;
  last_child = &child;
  ++child_count;
}

void XPathCursor::RemoveLastChild() {
  // Needs at least one child. The removed node is not freed here and keeps its own links;
  // JsonParser::DropItem destroys it right after.
  last_child = last_child->previous_sibling;
  (last_child ? last_child->next_sibling : first_child) = nullptr;
  --child_count;
}

bool XPathCursor::NameMatches(std::string_view pattern) const {
  return pattern.empty() || pattern == "*" || name.EqualsNoCase(pattern);
}

XPathCursor* XPathCursor::EvaluateXPath(std::string_view path, bool names_self) {
  XPathCursor* node = this;
  while (node && !path.empty()) {
    const std::string_view step = CutAtChar(path, '/');
    // A leading slash gives an empty step, which must not use up names_self: in "/json", the name
    // is still tested against the start node.
    if (!step.empty()) node = ApplyXPathStep(*node, step, std::exchange(names_self, false));
  }
  return node;
}

XPathCursor* XPathCursor::EvaluateJsonPath(std::string_view path) {
  XPathCursor* node = this;
  while (node && !path.empty()) {
    // There is no descendant search.
    if (path.starts_with("..")) return nullptr;
    if (path.starts_with('.')) path.remove_prefix(1);
    const std::string_view step = TakeJsonPathStep(path);
    // The length test keeps out "[']", which passes the other two tests and would make size() - 4
    // wrap around. A quoted key bypasses SplitStep, so brackets and backslashes in it are literal.
    if (step.size() >= 4 && step.starts_with("['") && step.ends_with("']")) {
      node = SelectChild(*node, {step.substr(2, step.size() - 4), std::nullopt}, 0);
    } else if (!step.empty() && step != "$" && step != "@") {
      node = SelectChild(*node, SplitStep(step), 0);
    }
  }
  return node;
}

ByteString XPathCursor::GetXPath() const {
  ByteString path;
  for (const XPathCursor* node : FromRootTo(this)) {
    path.AppendChar('/');
    path.Append(node->name.empty() ? IndexText(*node) : ByteString(node->name));
  }
  return path;
}

ByteString XPathCursor::GetJsonPath() const {
  ByteString path;
  for (const XPathCursor* node : FromRootTo(this)) {
    if (node->name.empty()) {
      path.Append(IndexText(*node));
    } else {
      // The root appears as "$" in place of its name.
      path.Append(node->parent ? Concat("['", node->name, "']") : "$");
    }
  }
  return path;
}

bool IsJsonPath(std::string_view path) {
  if (path.empty() || path[0] == '/') return false;
  if (path[0] == '$' || (path.find("['") != kNowhere && path.find("']", 1) != kNowhere))
    return true;
  const size_t dot = path.find('.');
  // Without a dot, npos fails the second test. "a.b" counts as JSONPath, "./a" and "a/../b" as
  // XPath.
  return dot != 0 && dot < path.size() - 1 && path[dot + 1] != '.' && path[dot + 1] != '/';
}

}  // namespace vellumark
