#include <optional>
#include <string_view>

#include "content/edit/edit_document.h"
#include "content/edit/edit_font.h"
#include "content/model/content_lexer.h"
#include "content/model/page_content.h"
#include "core/string_util.h"
#include "pdf/objects/scalars.h"

namespace vellumark {
namespace {

/// White space between the digits is ignored, and a missing last digit is 0 (ISO 32000-1,
/// 7.3.4.3).
ByteString DecodeHexString(std::string_view token) {
  ByteString bytes;
  int high = -1;
  for (const char c : token) {
    const int value = HexDigitValue(c);
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      bytes.AppendChar(static_cast<char>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) bytes.AppendChar(static_cast<char>(high << 4));
  return bytes;
}

/// The bytes of a literal string that holds no escape, line break or parenthesis: those between
/// its parentheses (ISO 32000-1, 7.3.4.2). Nearly every shown string is of this form, and reading
/// it so spares a lexer and a copy for each of the millions of strings that a page may show.
std::optional<std::string_view> PlainLiteral(std::string_view encoded) {
  if (encoded.size() < 2 || encoded.front() != '(' || encoded.back() != ')') return std::nullopt;
  const std::string_view inside = encoded.substr(1, encoded.size() - 2);
  for (const char c : inside)
    if (c == '\\' || c == '\r' || c == '(' || c == ')') return std::nullopt;
  return inside;
}

}  // namespace

void TextStringItem::Init(PageContent* page, FontSelectItem* font, std::string_view encoded) {
  page_ = page;
  font_selection_ = font;
  encoded_.Assign(encoded);
  // The text is made again when asked for; its storage is kept for it.
  if (decoded_) decoded_->Clear();
  decoded_valid_ = false;
  font_ = nullptr;
  if (!page || !font) return;
  if (!font->FromGraphicsState()) {
    font_ = page->FindFont(font->GetName());
  } else if (const GraphicsStateFont* set = page->FindGraphicsStateFont(font->GetName())) {
    font_ = set->font;
  }
}

void TextStringItem::CopyFrom(const TextStringItem& from) {
  set_owner(from.owner());
  SetParent(from.GetParent());
  page_ = from.page_;
  encoded_ = from.encoded_;
  decoded_ = from.decoded_ ? std::make_unique<ShortString>(*from.decoded_) : nullptr;
  decoded_valid_ = from.decoded_valid_;
  font_selection_ = from.font_selection_;
  font_ = from.font_;
}

ShortString& TextStringItem::decoded() {
  if (!decoded_) decoded_ = std::make_unique<ShortString>();
  return *decoded_;
}

void TextStringItem::MarkPageModified() {
  if (page_) page_->MarkModified();
}

// The strings of the operand are unescaped to bytes first (ISO 32000-1, 7.3.4), then the font
// maps their codes to text: a TJ array gives its strings in order, without its numbers.
const ShortString& TextStringItem::GetText() {
  ShortString& decoded_text = decoded();
  if (decoded_valid_) return decoded_text;
  decoded_text.Clear();
  if (const std::optional<std::string_view> bytes = PlainLiteral(encoded_)) {
    if (font_) {
      font_->DecodeBytes(*bytes, decoded_text);
    } else {
      decoded_text.Append(*bytes);
    }
    decoded_valid_ = true;
    return decoded_text;
  }
  ContentLexer lexer(encoded_);
  ContentToken token;
  while (lexer.Next(token)) {
    if (token.kind != ContentToken::Kind::kLiteralString &&
        token.kind != ContentToken::Kind::kHexString)
      continue;
    const ByteString bytes = token.kind == ContentToken::Kind::kHexString
                                 ? DecodeHexString(token.text)
                                 : PdfString::Decode(token.text);
    if (font_) {
      font_->DecodeBytes(bytes, decoded_text);
    } else {
      decoded_text.Append(bytes);
    }
  }
  decoded_valid_ = !encoded_.empty();
  return decoded_text;
}

void TextStringItem::SetText(std::string_view text) {
  if (decoded_valid_ && decoded() == text && encoded_.empty()) return;
  if (GetText() == text) return;
  decoded().Assign(text);
  decoded_valid_ = true;
  encoded_.Clear();
  MarkPageModified();
}

void TextStringItem::SetEncoded(std::string_view encoded) {
  if (encoded_ == encoded && !encoded_.empty()) return;
  encoded_.Assign(encoded);
  decoded_.reset();
  decoded_valid_ = false;
  MarkPageModified();
}

void TextStringItem::SetEncodedKeepingText(std::string_view encoded) {
  GetText();
  encoded_.Assign(encoded);
  MarkPageModified();
}

Status TextStringItem::Encode(ByteString& out) {
  // Items have no owner of their own; the engine learns why through the page's document.
  const auto refuse = [this](Status status) {
    const EditDocument* document = page_ ? page_->GetDocument() : nullptr;
    return document ? document->SetError(status, "Text cannot be encoded")
                    : SetError(status, "Text cannot be encoded");
  };
  if (font_) {
    if (const Status status = font_->EncodeText(decoded(), out); !status.ok())
      return refuse(status);
    return Status::Ok();
  }
  // Without a font only the bytes are known: they are written as a literal string.
  EditFont plain;
  plain.SetEncodingName("WinAnsiEncoding");
  if (plain.EncodeText(decoded(), out).ok()) return Status::Ok();
  return refuse(error::kCannotEncodeText);
}

Status TextStringItem::WriteContent(ByteString& out) {
  if (encoded_.empty() && decoded_valid_) {
    ByteString encoded;
    VM_TRY(Encode(encoded));
    encoded_ = std::move(encoded);
    MarkPageModified();
  }
  // A text operator needs its operand even when the text is empty.
  out.Append(encoded_.empty() ? std::string_view("()") : encoded_.view());
  return Status::Ok();
}

}  // namespace vellumark
