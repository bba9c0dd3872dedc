#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "pdf/objects/object.h"

namespace vellumark {

/// How string values are shown as text.
enum class StringEncoding { kAuto = 0, kHex = 1, kBinary = 2 };

/// The kinds of object that a node shows, numbered as the host sees them. They are also the kinds
/// that addObject makes.
enum class NodeType {
  kNone = 0,
  kName = 1,
  kString = 2,
  kReal = 3,
  kInteger = 4,
  kBoolean = 5,
  kArray = 6,
  kDictionary = 7,
  kStream = 8,
  kOpaque = 9,
};

/// How the node's object is held.
enum class Disposition { kDirect = 0, kReferenceInContainer = 1, kReferenceInFile = 2 };

/// One object of the document as a path found it, with what the host reads of it, and its value as
/// text. The object belongs to the document; a change to the value text reaches it at Commit.
class ObjectNode {
 public:
  /// `object` is as found: an indirect value is the reference itself. It may be null.
  ObjectNode(PdfObject* object, std::string_view path, StringEncoding encoding);

  /// Reads every member from the object.
  Status Load();
  /// The object that the node shows: a reference is followed. Null when it cannot be.
  PdfObject* ResolvedObject() const;
  /// The element count, from the resolved object. The key list is made when it is first read, as a
  /// path walks through many nodes whose keys nobody asks for.
  void BuildKeys();
  /// The value text of a string, in the node's encoding.
  void BuildStringValue();

  void SetEncoding(StringEncoding encoding) { encoding_ = encoding; }
  /// Stores a value text, which Commit writes into the object.
  void SetValue(std::string_view text);
  bool IsChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }
  /// The array, dictionary or stream that holds the object; null for a reference of the file's
  /// own list and for the trailer.
  PdfObject* GetParentContainer() const;
  /// Writes a changed value into the object, marks the object changed, and clears the flag, so
  /// that a later commit cannot write this value over a newer change.
  Status Commit();

  PdfObject* object() const { return object_; }
  NodeType type() const { return type_; }
  bool IsContainer() const {
    return type_ == NodeType::kArray || type_ == NodeType::kDictionary ||
           type_ == NodeType::kStream;
  }
  int object_number() const { return object_number_; }
  int generation() const { return generation_; }
  const ByteString& path() const { return path_; }
  Disposition disposition() const { return disposition_; }
  const ByteString& keys() const;
  int element_count() const { return element_count_; }
  int64_t offset() const { return offset_; }
  /// Made when first read: it takes writing the whole object out.
  int64_t size() const;
  const ByteString& value() const { return value_; }

 private:
  PdfObject* object_;
  NodeType type_ = NodeType::kNone;
  int object_number_ = 0;
  int generation_ = 0;
  ByteString path_;
  Disposition disposition_ = Disposition::kDirect;
  mutable ByteString keys_;
  mutable bool keys_built_ = false;
  int element_count_ = 0;
  int64_t offset_ = 0;
  mutable int64_t size_ = 0;
  mutable bool size_known_ = false;
  ByteString value_;
  bool changed_ = false;
  StringEncoding encoding_;
};

namespace EngineHelpers {

/// "hex:" and the digit pairs after it, in any case and between blanks, stand for those bytes.
/// Answers whether the text has that form.
bool DecodeHexValue(std::string_view text, ByteString& bytes);
/// "Yes", "true" or "1", in any case.
bool IsTrueText(std::string_view text);

}  // namespace EngineHelpers
}  // namespace vellumark
