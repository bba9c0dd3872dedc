#pragma once

#include <cstddef>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The numbers appear in the attribute names of JSON Web Keys.
enum class JsonType { kObject = 0, kArray = 1, kString = 2, kNumber = 3, kBoolean = 4, kNull = 5 };

/// One value in the tree of a JsonParser, which owns it. A top-level object or array is named
/// "json", a member by its key; array elements have no name.
struct XPathCursor {
  void AppendChild(XPathCursor& child);
  void RemoveLastChild();

  /// Ignores case; "" and "*" match every node.
  bool NameMatches(std::string_view pattern) const;
  /// The node that a path leads to from here, or null. With `names_self`, the first step stands for
  /// this node, as "json" does in "/json/keys/[1]".
  XPathCursor* EvaluateXPath(std::string_view path, bool names_self);
  /// The same for "$.keys[0]" or "$['keys'][0]".
  XPathCursor* EvaluateJsonPath(std::string_view path);
  /// An array element appears with the index by which it was last selected.
  ByteString GetXPath() const;
  ByteString GetJsonPath() const;

  ShortString name;
  /// Of a scalar.
  ShortString text;
  JsonType type = JsonType::kObject;
  /// Where an object or array stands in the input.
  size_t value_start = 0;
  size_t end_offset = 0;
  /// -1 until a path selects the node by index.
  int selected_index = -1;

  XPathCursor* parent = nullptr;
  XPathCursor* previous_sibling = nullptr;
  XPathCursor* next_sibling = nullptr;
  XPathCursor* first_child = nullptr;
  XPathCursor* last_child = nullptr;
  int child_count = 0;
};

/// Tells the two path languages apart by their look.
bool IsJsonPath(std::string_view path);

}  // namespace vellumark
