#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "pdf/errors.h"
#include "pdf/objects/compact_string.h"

namespace vellumark {

class ConfigurableObject;
class PdfFile;
class PdfIndirectObject;
class PdfOutput;

enum class PdfKind : uint8_t {
  kArray = 1,
  kBoolean = 2,
  kComment = 3,
  kDictionary = 4,
  kIndirect = 8,
  kName = 9,
  kNull = 10,
  kNumber = 11,
  kReference = 12,
  kStream = 13,
  kString = 14,
  kOpaque = 16,
};

/// The root of the PDF objects. Each is made by the Create of its class or by the parser, and
/// belongs to its file, which keeps it alive until the file is destroyed; containers only point.
///
/// An object remembers the white space that followed it, and a token its own bytes, so that what
/// nobody changed is written back as it was read. A container composes its text when it is written.
/// An edit reaches an incremental update only if the indirect object around it is marked changed.
class PdfObject {
 public:
  PdfObject(const PdfObject&) = delete;
  PdfObject& operator=(const PdfObject&) = delete;
  virtual ~PdfObject() = default;

  PdfKind kind() const { return kind_; }
  static std::string_view GetKindName(PdfKind kind);

  PdfFile& file() const { return file_; }
  /// The file's owner, which receives the error texts.
  ConfigurableObject* owner() const;
  Status SetError(Status status, std::string_view text) const;

  /// The array, dictionary, stream or indirect object that last took this object in.
  PdfObject* parent() const { return parent_; }
  void set_parent(PdfObject* parent) { parent_ = parent; }
  /// This object or its nearest ancestor that is an indirect object; null in the trailer.
  PdfIndirectObject* EnclosingObject();
  /// Marks EnclosingObject(), if there is one, for the next incremental update.
  void MarkEnclosingChanged();

  /// The white space written after the object. New objects have the file's line break, new arrays
  /// and dictionaries nothing.
  std::string_view trailing_text() const { return trailing_text_.view(); }
  void set_trailing_text(std::string_view text) { trailing_text_.Assign(text); }

  /// Where the first token was read: in the file or, inside an object stream, in its decoded data.
  /// For an indirect object that token is "obj". 0 for an object made in memory.
  int64_t input_offset() const { return input_offset_; }
  void set_input_offset(int64_t offset) { input_offset_ = offset; }
  /// Where in the output file the last PdfFile::Save put the object.
  int64_t output_offset() const { return output_offset_; }
  /// The length of the text as last saved, else as it stands; 0 for a stream or an indirect object
  /// not saved yet. Parsing drops foreign bytes from a hex string and tidies containers, so this
  /// is no measure of the input.
  int64_t GetSize();

  /// Appends the text without the trailing text. Only a stream's data can make it fail.
  Status AppendText(StringBase& out);
  /// The same as a value, for objects that hold no stream.
  ByteString Text();
  /// Writes the text and the trailing text.
  Status Write(PdfOutput& out);
  /// One line for error texts.
  virtual ByteString Dump();

 protected:
  PdfObject(PdfFile& file, PdfKind kind);

  virtual Status WriteText(PdfOutput& out) = 0;

 private:
  PdfFile& file_;
  PdfObject* parent_ = nullptr;
  CompactString trailing_text_;
  int64_t input_offset_ = 0;
  int64_t output_offset_ = 0;
  int64_t written_size_ = 0;
  PdfKind kind_;
};

/// `object` as a T; null when it is null or of another kind.
template <typename T>
T* As(PdfObject* object) {
  return object && object->kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}

/// Replaces a reference by the value that it names. Any other object, null, and a reference to an
/// object that does not exist stay as they are.
Status FollowReference(PdfObject*& object);

/// The base of the objects that hold others.
class PdfCompositeObject : public PdfObject {
 public:
  /// The white space after "<<", "[", "obj" or "stream"; at first the file's line break.
  std::string_view lead_text() const { return lead_text_.view(); }
  void set_lead_text(std::string_view text) { lead_text_.Assign(text); }
  void ClearLeadingSpace() { lead_text_ = {}; }

 protected:
  PdfCompositeObject(PdfFile& file, PdfKind kind);

 private:
  CompactString lead_text_;
};

}  // namespace vellumark
