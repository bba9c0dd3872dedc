// The XPath subset of XmlParser. Every step selects one element; there are no node sets.

#include <algorithm>
#include <charconv>
#include <climits>
#include <utility>

#include "core/string_util.h"
#include "xml/parser.h"

namespace vellumark {
namespace {

constexpr size_t kNowhere = std::string_view::npos;
constexpr std::string_view kLast = "last()";

/// As CutAtChar, but blind inside quotes, where a backslash escapes the next byte.
std::string_view SplitAt(std::string_view& text, char separator) {
  // Holds the open quote, or 0 outside quotes. Splitting "a[@b='x/y']/c" at "/" therefore gives
  // "a[@b='x/y']" and leaves "c".
  char quote = 0;
  size_t end = 0;
  for (; end < text.size() && (quote || text[end] != separator); ++end) {
    const char c = text[end];
    if (!quote) {
      if (c == '"' || c == '\'') quote = c;
    } else if (c == '\\') {
      ++end;
    } else if (c == quote) {
      quote = 0;
    }
  }
  const std::string_view head = text.substr(0, end);
  // The separator is dropped too. A backslash as the last byte inside quotes pushes `end` one past
  // the size; substr limits its length by itself, but remove_prefix needs the min.
  text.remove_prefix(std::min(end + 1, text.size()));
  return head;
}

/// A number too large for an int must not wrap around to a valid index.
int ReadIndex(std::string_view text) {
  // from_chars takes a minus sign but no plus. Text that does not start with a number leaves the
  // value 0, and anything after the digits is ignored.
  if (text.starts_with('+')) text.remove_prefix(1);
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc::result_out_of_range ? INT_MAX : value;
}

// One step taken apart, as in "item[2]" or "item[@id='7']". The defaults ask for the first match,
// and an empty test name means no attribute test. The views point into the path being read.
struct NamedStep {
  std::string_view name;
  int n = 1;
  XmlAttributeTest test = {};
};

/// A step with a predicate of unknown form is all name, and so an invalid one.
NamedStep ParseNamedStep(std::string_view step) {
  const size_t open = step.find('[');
  if (open == kNowhere || !step.ends_with(']')) return {step};
  const std::string_view name = step.substr(0, open);
  // Leaves out both brackets: for "b[12]", `open` is 1 and the size 5, so two characters are taken
  // from position 2.
  std::string_view predicate = step.substr(open + 1, step.size() - open - 2);
  if (std::all_of(predicate.begin(), predicate.end(), IsDigit)) return {name, ReadIndex(predicate)};
  if (!predicate.starts_with('@')) return {step};

  predicate.remove_prefix(1);
  // "[@id]" asks only that the attribute exists, which nullopt expresses; "[@id='']" asks for an
  // empty value.
  if (predicate.find('=') == kNowhere) return {name, 1, {predicate, std::nullopt}};
  const std::string_view attribute = CutAtChar(predicate, '=');
  // Quotes around the value are optional. The size test keeps a single quote character from
  // counting as both ends of a pair.
  if (predicate.size() >= 2 && predicate.front() == predicate.back() &&
      (predicate.front() == '"' || predicate.front() == '\'')) {
    predicate = predicate.substr(1, predicate.size() - 2);
  }
  return {name, 1, {attribute, predicate}};
}

bool IsParentStep(std::string_view step) {
  return step == ".." || step == "Parent::" || step == "++";
}

}  // namespace

// Walks the path step by step, moving current() and xpath_ together. A failing step returns at
// once and leaves the effects of earlier steps in place; ProbeXPath is the variant that restores
// them.
Status XmlParser::SetXPath(std::string_view path) {
  if (path.empty()) return Status::Ok();
  if (!root()) return SetErrorTextForCode(error::kXmlNoDom);

  // The path may be our own xpath().
  const ByteString copy = path;
  path = copy;
  // After a step to the parent, the rest is read as a path of its own.
  for (bool at_start = true; !path.empty();) {
    // True in the first round and in the one after a parent step. Only then does "/" restart at
    // the top element or "*12" jump to a record.
    const bool may_jump = std::exchange(at_start, false);
    if (may_jump && path[0] == '*' && path.size() > 1 && IsDigit(path[1])) {
      return SelectRecord(path.substr(1));
    }
    if (path[0] == '/') {
      path.remove_prefix(1);
      // In other rounds the slash is a mere separator, such as the one left after the "]" of
      // "[2]/a".
      if (may_jump) VM_TRY(SelectTop(path));
    } else if (path[0] == '[') {
      VM_TRY(SelectPosition(path));
    } else {
      const std::string_view step = SplitAt(path, '/');
      VM_TRY(SelectStep(step));
      at_start = IsParentStep(step);
    }
  }
  return Status::Ok();
}

// Takes the first step of an absolute path off `path`, since the top element is already selected
// and must only be confirmed.
Status XmlParser::SelectTop(std::string_view& path) {
  xpath_.Assign("/");
  set_current(root());
  if (!path.empty()) {
    const std::string_view step = SplitAt(path, '/');
    if (EqualsNoCase(step, "[lastUnclosed()]")) {
      set_current(LastUnclosed());
    } else if (!step.starts_with("[1]") && !StartsWithNoCase(step, "[last()]")) {
      const NamedStep top = ParseNamedStep(step);
      if (top.n != 1 || !top.test.name.empty() || !IsName(top.name)) {
        return SetErrorTextForCode(error::kXmlInvalidXPath);
      }
      if (!root().HasName(top.name)) return SetErrorTextForCode(error::kXmlWrongTopElement);
    }
  }
  xpath_.Append(root().GetName());
  return Status::Ok();
}

Status XmlParser::SelectRecord(std::string_view number) {
  const auto offset = static_cast<uint32_t>(ReadIndex(number));
  if (offset >= records().size()) return Status::Ok();
  if (offset != 0 && !IsElementRecord(offset)) return SetErrorTextForCode(error::kXmlInvalidXPath);
  // Offset 0 means the top element and not a record of its own.
  set_current(offset ? XmlNodeRef(this, offset) : root());
  return Status::Ok();
}

Status XmlParser::SelectPosition(std::string_view& path) {
  // The caller has seen the "[", so the head is never empty and substr(1) is in range: "[3]/a"
  // gives "3" and leaves "/a".
  const std::string_view position = SplitAt(path, ']').substr(1);
  int index = ReadIndex(position);
  if (position.starts_with(kLast) || position.starts_with("Last()") ||
      position.starts_with("LAST()")) {
    if (!current()) set_current(root());
    // The three accepted spellings are equally long, so kLast.size() fits them all.
    const int back = ReadIndex(position.substr(kLast.size()));
    // With five children, "last()" gives 5 and "last()-1" gives 4. A positive offset would point
    // past the end and becomes 0.
    index = back > 0 ? 0 : current().GetChildCount() + back;
  }
  if (const Status status = MoveToChild(index); !status.ok()) return SetErrorTextForCode(status);
  // Records the resolved number, so "last()" among five children is kept as "[5]".
  AppendXPathStep(Concat('[', index, ']'));
  return Status::Ok();
}

Status XmlParser::SelectStep(std::string_view step) {
  const bool descends = step == "child::*[1]" || step == "--";
  Status status;
  if (descends) {
    status = MoveToChild(1);
  } else if (IsParentStep(step)) {
    status = MoveToParent();
  } else if (step == "next()" || step == "following-sibling::*[1]") {
    status = MoveToNextSibling();
  } else if (step == "prev()" || step == "preceding-sibling::*[1]") {
    status = MoveToPreviousSibling();
  } else if (step == kLast) {
    // Running out of siblings is how the loop ends, not a failure: `status` stays OK even when the
    // element was already the last.
    while (MoveToNextSibling().ok()) {
    }
  } else {
    return SelectNamed(step);
  }
  if (!status.ok()) return SetErrorTextForCode(status);

  if (descends) {
    AppendXPathStep(current().GetName());
    return Status::Ok();
  }
  // From "/a/b", a parent step cuts at the slash and leaves "/a"; a sibling step keeps the slash
  // and replaces the name, giving "/a/c".
  const size_t slash = xpath_.view().rfind('/');
  if (IsParentStep(step)) {
    xpath_.Resize(slash == kNowhere ? 0 : slash);
  } else {
    xpath_.Resize(slash == kNowhere ? 0 : slash + 1);
    xpath_.Append((current() ? current() : root()).GetName());
  }
  return Status::Ok();
}

Status XmlParser::SelectNamed(std::string_view step) {
  const NamedStep named = ParseNamedStep(step);
  if (!IsName(named.name)) return SetErrorTextForCode(error::kXmlInvalidXPath);
  if (const Status status = SelectChild(named.name, named.n, named.test); !status.ok()) {
    return SetErrorTextForCode(status);
  }
  AppendXPathStep(current().GetName());
  // The first match is recorded without an index, so "b[1]" and "b" leave the same path.
  if (named.n > 1) xpath_.Append(Concat('[', named.n, ']'));
  return Status::Ok();
}

Status XmlParser::MoveToPreviousSibling() {
  const XmlNodeRef start = current();
  if (!start || start.IsRoot()) return error::kXmlInvalidXPath;
  // Walks forward from the first sibling, selecting each one until it meets `start`. Among x, y
  // and z, starting at z selects x, then y, and stops. On a first sibling nothing is selected and
  // the call still succeeds.
  XmlNodeRef node = start.GetParent() ? start.GetParent().FirstChild() : root();
  for (; node && node != start; node = node.NextSibling()) set_current(node);
  return Status::Ok();
}

bool XmlParser::IsName(std::string_view text) const {
  // The test for empty text must come first, as text[0] is read next.
  return !text.empty() && Is(text[0], kNameStart) &&
         std::all_of(text.begin(), text.end(), [this](char c) { return Is(c, kNameChar); });
}

void XmlParser::AppendXPathStep(std::string_view step) {
  // An empty path or a lone "/" gets no further slash: "/" and "a" make "/a", and then "b" makes
  // "/a/b".
  if (xpath_.size() > 1) xpath_.AppendChar('/');
  xpath_.Append(step);
}

// SetXPath changes the selection even when it fails, so node and path text are saved first and put
// back on failure or when `stay` is set. An empty path counts as not found, although SetXPath
// accepts it.
bool XmlParser::ProbeXPath(std::string_view path, bool stay) {
  const XmlNodeRef node = current();
  ByteString saved = xpath_;
  const bool found = !path.empty() && SetXPath(path).ok();
  if (!found || stay) {
    set_current(node);
    xpath_ = std::move(saved);
  }
  return found;
}

bool XmlParser::TrySetXPath(std::string_view path) { return ProbeXPath(path, /*stay=*/false); }

bool XmlParser::XPathExists(std::string_view path) { return ProbeXPath(path, /*stay=*/true); }

}  // namespace vellumark
