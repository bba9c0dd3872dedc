#pragma once

#include <cstdint>
#include <string_view>

#include "pdf/objects/object.h"

namespace vellumark {

/// An object that is a single token, and whose value is read from that token's bytes.
class PdfScalar : public PdfObject {
 public:
  std::string_view raw_text() const { return raw_text_.view(); }
  /// Takes a token as it would stand in a file, unchecked.
  virtual void SetRawText(std::string_view text) { raw_text_.Assign(text); }

 protected:
  using PdfObject::PdfObject;

  Status WriteText(PdfOutput& out) override;

  CompactString raw_text_;
};

class PdfNull final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kNull;
  static PdfNull& Create(PdfFile& file);
  explicit PdfNull(PdfFile& file) : PdfScalar(file, kKind) {}
};

/// Text that is written exactly as the host gave it.
class PdfOpaque final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kOpaque;
  static PdfOpaque& Create(PdfFile& file, std::string_view text);
  explicit PdfOpaque(PdfFile& file) : PdfScalar(file, kKind) {}
};

class PdfBoolean final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kBoolean;
  static PdfBoolean& Create(PdfFile& file, bool value);
  explicit PdfBoolean(PdfFile& file) : PdfScalar(file, kKind) {}

  bool IsTrue() const { return raw_text() == "true"; }
  void SetValue(bool value) { SetRawText(value ? "true" : "false"); }
};

/// A comment made in memory; the parser drops those that it reads.
class PdfComment final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kComment;
  static PdfComment& Create(PdfFile& file, std::string_view text);
  explicit PdfComment(PdfFile& file) : PdfScalar(file, kKind) {}

  /// Without the "%", with the line break.
  std::string_view GetText() const;
  void SetText(std::string_view text);
};

class PdfName final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kName;
  static PdfName& Create(PdfFile& file, std::string_view name);
  explicit PdfName(PdfFile& file) : PdfScalar(file, kKind) {}

  /// Without the slash and with "#" escapes decoded; valid until the name changes.
  std::string_view GetText() const { return decoded_.view(); }
  void SetValue(std::string_view name);
  void SetRawText(std::string_view text) override;

  /// The name that a token stands for. An escaped NUL ends it.
  static CompactString DecodeText(std::string_view token);

 private:
  CompactString decoded_;
};

/// An integer or a real number.
class PdfNumber final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kNumber;
  static PdfNumber& Create(PdfFile& file, int64_t value = 0);
  explicit PdfNumber(PdfFile& file) : PdfScalar(file, kKind) {}

  /// 0 when the token is no number.
  double GetValue() const;
  /// Rounded half away from zero.
  int64_t GetInteger64() const;
  /// The low 32 bits of that, as permissions written without a sign need.
  int GetInteger() const { return static_cast<int>(GetInteger64()); }
  /// Whether the token is a whole number that fits an int.
  bool IsInteger() const { return IsIntegerToken(raw_text()); }
  static bool IsIntegerToken(std::string_view token);

  /// At most 8 decimals; kNumberTooLarge, and no change, from 2^63 on.
  Status SetValue(double value);
  void SetInteger(int64_t value);
};

enum class StringForm : uint8_t {
  kLiteral = 0,
  kHex = 1,
  /// Literal, with octal escapes for the bytes that are not printable ASCII.
  kOctal = 2,
};

/// A string of bytes. pdf/text_string.h turns them into text and back.
class PdfString final : public PdfScalar {
 public:
  static constexpr PdfKind kKind = PdfKind::kString;
  static PdfString& Create(PdfFile& file, std::string_view bytes,
                           StringForm form = StringForm::kLiteral);
  explicit PdfString(PdfFile& file) : PdfScalar(file, kKind) {}

  /// Empty when the token is malformed.
  ByteString GetValue() const { return Decode(raw_text()); }
  /// Writes the bytes in the string's form.
  void SetValue(std::string_view bytes);
  void SetRawText(std::string_view text) override;
  /// The same without an allocation, so it cannot fail.
  void AdoptRawText(CompactString text);

  /// The form that was read, and that the next SetValue uses.
  StringForm form() const { return form_; }
  void set_form(StringForm form) { form_ = form; }
  /// Never written: a security handler keeps the plain bytes of an encrypted string here.
  std::string_view aux_text() const { return aux_text_.view(); }
  void set_aux_text(std::string_view text) { aux_text_.Assign(text); }

  static ByteString Encode(std::string_view bytes, StringForm form);
  static ByteString Decode(std::string_view token);

 private:
  CompactString aux_text_;
  StringForm form_ = StringForm::kLiteral;
};

namespace PdfHelpers {

/// Appends `name` with "#xx" for delimiters, "#" and every byte outside "!" to "~". A NUL ends
/// the name.
void EscapeName(std::string_view name, StringBase& out);

}  // namespace PdfHelpers
}  // namespace vellumark
