#include "family/mime/mime_part.h"

#include <array>
#include <cstring>

#include "core/string_util.h"

namespace vellumark {
namespace {

struct ExtensionRow {
  std::string_view extension;
  int encoding;
  std::string_view content_type;
};

constexpr std::array<ExtensionRow, 34> kExtensions = {{
    {"txt", kMimeQuotedPrintable, "text/plain"},
    {"htm", kMimeQuotedPrintable, "text/html"},
    {"html", kMimeQuotedPrintable, "text/html"},
    {"gif", kMimeBase64, "image/gif"},
    {"jpg", kMimeBase64, "image/jpeg"},
    {"jpeg", kMimeBase64, "image/jpeg"},
    {"png", kMimeBase64, "image/png"},
    {"bmp", kMimeBase64, "image/bmp"},
    {"pdf", kMimeBase64, "application/pdf"},
    {"exe", kMimeBase64, "application/octet-stream"},
    {"css", kMimeQuotedPrintable, "text/css"},
    {"tiff", kMimeBase64, "image/tiff"},
    {"tif", kMimeBase64, "image/tiff"},
    {"doc", kMimeBase64, "application/msword"},
    {"avi", kMimeBase64, "video/avi"},
    {"com", kMimeBase64, "application/octet-stream"},
    {"mid", kMimeBase64, "audio/midi"},
    {"midi", kMimeBase64, "audio/midi"},
    {"mjpg", kMimeBase64, "video/x-motion-jpeg"},
    {"mov", kMimeBase64, "video/quicktime"},
    {"mp2", kMimeBase64, "audio/mpeg"},
    {"mp3", kMimeBase64, "audio/mpeg"},
    {"mpeg", kMimeBase64, "video/mpeg"},
    {"mpg", kMimeBase64, "video/mpeg"},
    {"ppt", kMimeBase64, "application/mspowerpoint"},
    {"sgm", kMimeQuotedPrintable, "text/sgml"},
    {"sgml", kMimeQuotedPrintable, "text/sgml"},
    {"swf", kMimeBase64, "application/x-shockwave-flash"},
    {"tar", kMimeBase64, "application/x-tar"},
    {"wav", kMimeBase64, "audio/wav"},
    {"zip", kMimeBase64, "application/x-compressed"},
    {"wma", kMimeBase64, "audio/x-ms-wma"},
    {"wmv", kMimeBase64, "video/x-ms-wmv"},
    {"xml", kMimeQuotedPrintable, "text/xml"},
}};

constexpr std::string_view kParameterCharset = "UTF-8";

}  // namespace

void PartText::Assign(std::string_view text) {
  if (text.empty()) return Clear();
  if (text.size() > StringBase::kMaxSize) throw std::bad_alloc();
  auto block = std::make_unique_for_overwrite<char[]>(sizeof(uint32_t) + text.size() + 1);
  const auto length = static_cast<uint32_t>(text.size());
  std::memcpy(block.get(), &length, sizeof length);
  std::memcpy(block.get() + sizeof length, text.data(), text.size());
  block[sizeof length + text.size()] = '\0';
  block_ = std::move(block);
}

std::string_view PartText::view() const {
  if (!block_) return {};
  uint32_t length = 0;
  std::memcpy(&length, block_.get(), sizeof length);
  return {block_.get() + sizeof length, length};
}

void PartText::SetDecoded(std::string_view text, int code_page) {
  JapaneseMimeText decoded;
  decoded.SetDecoded(text, code_page);
  Assign(decoded);
}

PartData& PartData::operator=(const PartData& other) {
  if (this != &other) Assign(other.view());
  return *this;
}

void PartData::Assign(std::string_view data) {
  if (data.empty()) return Clear();
  Buffer().Assign(data);
}

ByteString& PartData::Buffer() {
  if (!data_) data_ = std::make_unique<ByteString>();
  return *data_;
}

void MimePart::BuildHeaders(int charset_mode) {
  const bool japanese = charset_mode == 1;
  JapaneseMimeText block;
  if (!content_type.empty()) {
    block.Append(Concat("Content-Type: ", content_type));
    if (!name.empty()) {
      block.AppendChar(';');
      block.AppendParameter("name", name, japanese, kParameterCharset, 0);
    }
    if (!content_type_parameters.empty()) block.Append(Concat("; ", content_type_parameters));
    block.Append(kCrLf);
  }
  if (!content_id.empty()) block.Append(Concat("Content-Id: ", content_id, kCrLf));
  if (!content_disposition.empty()) {
    block.Append(Concat("Content-Disposition: ", content_disposition));
    if (!name.empty()) {
      block.AppendChar(';');
      block.AppendParameter("name", name, japanese, kParameterCharset, 0);
    }
    if (!filename.empty()) {
      block.AppendChar(';');
      block.AppendParameter("filename", filename, japanese, kParameterCharset, 0);
    }
    if (!content_disposition_parameters.empty()) {
      block.Append(Concat("; ", content_disposition_parameters));
    }
    block.Append(kCrLf);
  }
  block.Append(Concat("Content-Transfer-Encoding: ", TransferEncodingName(encoding), kCrLf));
  headers = block;
}

void MimePartList::SetCount(int count) { parts_.resize(static_cast<size_t>(std::max(count, 0))); }

std::string_view TransferEncodingName(int encoding) {
  if (encoding < 0 || static_cast<size_t>(encoding) >= kMimeEncodingNames.size()) return "unknown";
  return kMimeEncodingNames[static_cast<size_t>(encoding)];
}

bool LookUpExtension(std::string_view extension, int& encoding, std::string_view& content_type) {
  for (const ExtensionRow& row : kExtensions) {
    if (!EqualsNoCase(row.extension, extension)) continue;
    encoding = row.encoding;
    content_type = row.content_type;
    return true;
  }
  return false;
}

std::string_view ContentTypeForExtension(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  int encoding = 0;
  std::string_view content_type = "application/binary";
  LookUpExtension(extension, encoding, content_type);
  return content_type;
}

void ContentTypeForFileName(std::string_view file_name, ByteString& content_type,
                            ByteString& encoding_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return;
  int encoding = 0;
  std::string_view type;
  if (!LookUpExtension(file_name.substr(dot + 1), encoding, type)) return;
  content_type.Assign(type);
  encoding_name.Assign(encoding == kMimeBase64 ? "base64" : "quoted-printable");
}

}  // namespace vellumark
