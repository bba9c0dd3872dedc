#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "core/string_list.h"

/// The reading of MIME header text (RFC 2045, 2047 and 2231): one header out of a block, parameter
/// values with their continuations, and the names of transfer encodings. Everything here borrows
/// from the text it is given and reads no further than its end.
namespace vellumark {

/// One header of a block. Folded lines stay in the value as they stand.
struct HeaderLine {
  std::string_view field;
  std::string_view value;
  /// The text after the first ';' of the value, when parameters were asked for.
  std::string_view parameters;
};

/// Takes the first header from the front of `text`, which then holds the headers after it. A line
/// ends with CR LF or a bare LF; one followed by a blank or tab continues the header. With
/// `with_parameters` the value stops at its first ';'. False when `text` holds no further header.
bool ParseHeaderLine(std::string_view& text, bool with_parameters, HeaderLine& out);

/// A header block: header lines, each ended by CR LF, folded lines kept. It is parsed once, when a
/// header is first asked for by its index, and again only after it changed, so that reading every
/// header of a block costs one parse, not one for each.
class HeaderBlock {
 public:
  HeaderBlock() = default;
  HeaderBlock(const HeaderBlock& other) : text_(other.text_) {}
  HeaderBlock& operator=(const HeaderBlock& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  HeaderBlock& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  HeaderBlock& operator=(const char* text) { return *this = std::string_view(text); }
  HeaderBlock& operator=(ByteString&& text) {
    text_ = std::move(text);
    Changed();
    return *this;
  }

  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  const char* begin() const { return text_.begin(); }
  const char* end() const { return text_.end(); }
  bool EndsWith(std::string_view text) const { return text_.EndsWith(text); }
  friend bool operator==(const HeaderBlock& block, std::string_view text) {
    return block.view() == text;
  }

  void Assign(std::string_view text) {
    text_.Assign(text);
    Changed();
  }
  void Append(std::string_view text) {
    text_.Append(text);
    Changed();
  }
  void Resize(size_t size) {
    text_.Resize(size);
    Changed();
  }
  void Clear() {
    text_.Clear();
    Changed();
  }
  /// The text, leaving the block empty.
  ByteString Take() {
    ByteString text = std::move(text_);
    Changed();
    return text;
  }

  /// The count of headers, as ParseHeaderLine with parameters finds them.
  int count() const;
  /// The field name of header `index`, as the walk with parameters finds it; empty past the end.
  std::string_view field(int index) const;
  /// The value of header `index` with its parameters, as the walk without parameters finds it;
  /// empty past the end.
  std::string_view value(int index) const;

 private:
  /// Where a text lies in the block; a block is shorter than 2^31 bytes.
  struct Span {
    uint32_t start;
    uint32_t length;
  };

  void Changed() {
    indexed_ = false;
    fields_.clear();
    values_.clear();
  }
  void Index() const;
  std::string_view At(const std::vector<Span>& spans, int index) const;

  ByteString text_;
  mutable bool indexed_ = false;
  mutable std::vector<Span> fields_;
  mutable std::vector<Span> values_;
};

/// The value and parameters of a header joined as "value; parameters".
ByteString FullHeaderValue(const HeaderLine& header);

/// The full value of the first header of `headers` named `name` (ASCII case-insensitive, blanks
/// around the name ignored). `out` stays as it was when there is none.
void FindHeaderValue(std::string_view headers, std::string_view name, ByteString& out);

/// The parameter value that starts `text`: unfolded, without its quotes, up to the closing quote
/// or, unquoted, up to the next ';'.
ByteString ParameterValue(std::string_view text);

/// The position just behind the first `key` (such as "name=") of `parameters` that no ASCII letter
/// precedes, or npos.
size_t FindParameter(std::string_view parameters, std::string_view key);

/// The transfer encodings in the order of their numbers.
enum MimeEncoding : int {
  kMime7Bit = 0,
  kMimeQuotedPrintable = 1,
  kMimeBase64 = 2,
  kMime8Bit = 3,
  kMimeBinary = 4,
  kMimeUuencode = 5,
  kMimeUnknown = 6,
  /// A value that names none of the others.
  kMimeUnrecognised = 7,
};

/// The Content-Transfer-Encoding values of the encodings up to kMimeUnknown, by number.
inline constexpr std::array<std::string_view, 7> kMimeEncodingNames = {
    "7bit", "quoted-printable", "base64", "8bit", "binary", "uuencode", "unknown"};

/// The number of a Content-Transfer-Encoding value. Blanks do not count, case does not matter and
/// a start of a name stands for it, so "b" is base64 and "x-uue" uuencode; an empty value is 7bit.
int TransferEncodingCode(std::string_view value);

/// One parameter of a list: "name=value", or a section "name*N*=value" of RFC 2231.
struct ParameterSection {
  std::string_view name;
  std::string_view value;
};

/// Joins the sections of one extended parameter, in the order given, into `out` in the code page
/// (0 is UTF-8). Only sections whose name ends in '*' are percent-encoded, and the first of them
/// may lead with charset'language' (RFC 2231 sections 3 and 4); the others stand as they are.
void JoinParameterSections(std::span<const ParameterSection> sections, ByteString& out,
                           int code_page);

/// Reads a parameter list. When it holds RFC 2231 sections (a name ending in '*' or holding "*0")
/// `extended` is set, the sections of each name are joined, and `out` becomes the list again as
/// name="value" items separated by "; "; otherwise `out` stays as it was. `names` and `values`,
/// when given, receive the parameters in the order of their first appearance.
void DecodeParameters(std::string_view text, ByteString& out, int code_page, bool& extended,
                      StringArray* names = nullptr, StringArray* values = nullptr);

/// Replaces each byte that a file name must not hold (controls, '\', '"', '/', ':', '?', '*', '<',
/// '>' and '|') with '_'.
void MakeSafeFileName(ByteString& name);

/// The text without its "(comments)" (not nested), trimmed of blanks.
ByteString StripComments(std::string_view text);

}  // namespace vellumark
