/*
 * Encodes and decodes the bodies of handshake messages and their extensions. Reading goes through
 * TlsReader, a cursor over bytes it does not own; the message parsers run inside ParseAt, so a
 * message must end exactly where its bytes do. Writing goes into a ByteCursor, where a length not
 * known in advance is written as zero and patched, or taken from a finished inner buffer.
 * Extensions keep their bodies as raw bytes that are decoded when a getter asks, so an ill-formed
 * one may show up after Parse has succeeded.
 */
#include "tls/handshake/handshake_codecs.h"

#include <bitset>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

// Callers must keep `bytes` to 255 at most, the largest length that one byte can state.
void WriteField8(ByteCursor& out, std::string_view bytes) {
  out.WriteUInt8(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes);
}

void WriteField16(ByteCursor& out, std::string_view bytes) {
  out.WriteUInt16(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes);
}

/// uint16 values that fill `in` exactly.
Status ReadUInt16Values(TlsReader& in, std::vector<int>& values) {
  // An odd count is refused before a value is stored: 5 bytes fail at once instead of giving two
  // numbers and a remainder. Values are appended, so a caller that wants a fresh list clears it
  // first.
  if (in.rest().size() % 2 != 0) return error::kNotEnoughData;
  while (!in.empty()) {
    uint32_t value = 0;
    VM_TRY(in.ReadUInt16(value));
    values.push_back(static_cast<int>(value));
  }
  return Status::Ok();
}

/// A body that is one vector of `width` and nothing else, its bytes in `inner`.
Status ReadWholeVector(std::string_view body, int width, TlsReader& inner) {
  // `inner` becomes a view of `body`, so it is usable for as long as those bytes stay in place.
  TlsReader in(body);
  VM_TRY(in.ReadVector(width, inner));
  return in.ExpectEnd();
}

/// A body that is one number of `width` bytes and nothing else.
Status ReadWholeNumber(std::string_view body, int width, uint32_t& value) {
  TlsReader in(body);
  VM_TRY(in.ReadUInt(width, value));
  return in.ExpectEnd();
}

StringList SplitCommaList(std::string_view text) {
  return StringList::Split(text, ",", {.skip_empty = true, .trim_blanks = true});
}

/// Parses the bytes from `offset` to the end, which the message must fill exactly, and advances
/// `offset` to the end only on success.
template <typename Reader>
Status ParseAt(std::string_view data, size_t& offset, Reader read) {
  // `read` fills the fields of its message as it goes, so a failure may leave them half set
  // although `offset` has not moved.
  if (offset > data.size()) return error::kNotEnoughData;
  TlsReader in(data.substr(offset));
  VM_TRY(read(in));
  VM_TRY(in.ExpectEnd());
  offset = data.size();
  return Status::Ok();
}

}  // namespace

// Writes the type and a 3-byte length of zero. PatchHandshakeLength fills the length in once the
// body is written, given the position of the type byte.
void BeginHandshakeMessage(ByteCursor& out, int type) {
  out.WriteUInt8(static_cast<uint32_t>(type));
  out.WriteUInt24(0);
}

// TlsReader

Status TlsReader::ReadUInt(int width, uint32_t& value) {
  // The whole width is tested before a byte is taken, so a failed read leaves both the position
  // and `value` as they were.
  if (width < 1 || width > 4 || rest().size() < static_cast<size_t>(width)) {
    return error::kNotEnoughData;
  }
  uint32_t read = 0;
  // Network byte order: 01 2C read with a width of 2 gives 1, then 1 * 256 + 44 = 300.
  for (int i = 0; i < width; ++i) read = (read << 8) | ByteAt(data_, position_ + i);
  position_ += static_cast<size_t>(width);
  value = read;
  return Status::Ok();
}

Status TlsReader::ReadBytes(size_t count, std::string_view& out) {
  if (rest().size() < count) return error::kNotEnoughData;
  out = data_.substr(position_, count);
  position_ += count;
  return Status::Ok();
}

Status TlsReader::ReadBytes(size_t count, StringBase& out) {
  std::string_view bytes;
  VM_TRY(ReadBytes(count, bytes));
  out.Assign(bytes);
  return Status::Ok();
}

// A length beyond the remaining bytes puts the position back before the length field: with 00 05
// and three bytes after it, the reader stands at the 00 again.
Status TlsReader::ReadVector(int length_width, std::string_view& out) {
  if (length_width < 1 || length_width > 3) return error::kNotEnoughData;
  const size_t start = position_;
  uint32_t length = 0;
  VM_TRY(ReadUInt(length_width, length));
  if (const Status read = ReadBytes(length, out); !read.ok()) {
    position_ = start;
    return read;
  }
  return Status::Ok();
}

Status TlsReader::ReadVector(int length_width, StringBase& out) {
  std::string_view bytes;
  VM_TRY(ReadVector(length_width, bytes));
  out.Assign(bytes);
  return Status::Ok();
}

Status TlsReader::ReadVector(int length_width, TlsReader& inner) {
  std::string_view bytes;
  VM_TRY(ReadVector(length_width, bytes));
  inner = TlsReader(bytes);
  return Status::Ok();
}

Status TlsReader::ExpectEnd() const { return empty() ? Status::Ok() : error::kNotEnoughData; }

// `start` is the index of the type byte, so the length field lies at start + 1 and the body begins
// at start + 4. A message that fills bytes 0 to 41 gets 42 - 0 - 4 = 38.
void PatchHandshakeLength(ByteCursor& out, size_t start) {
  out.WriteUInt24At(start + 1, static_cast<uint32_t>(out.data().size() - start - 4));
}

// TlsExtension

void TlsExtension::Set(int new_type, std::string_view data) {
  type = new_type;
  body.Assign(data);
}

void TlsExtension::SetPrefixed(int new_type, std::string_view data, int prefix_width) {
  type = new_type;
  SetBody(data, prefix_width);
}

// A prefix width other than 1 or 2 writes the data with no prefix. The result is built apart and
// assigned at the end, so `data` may be a view of the present body.
void TlsExtension::SetBody(std::string_view data, int prefix_width) {
  ByteCursor out;
  if (prefix_width == 2) {
    out.WriteUInt16(static_cast<uint32_t>(data.size()));
  } else if (prefix_width == 1) {
    out.WriteUInt8(static_cast<uint32_t>(data.size()));
  }
  out.WriteBytes(data);
  body = out.data();
}

std::string_view TlsExtension::GetTypeName() const {
  return type == kSupportedVersionsExtension ? "SupportedVersions" : "Unknown";
}

void TlsExtension::WriteServerName(std::string_view host) {
  type = kServerNameExtension;
  ByteCursor out;
  // The list length counts the name's type byte and 2-byte length besides the host: a host of 11
  // bytes gives a list length of 14, a name length of 11 and a body of 16 bytes.
  out.WriteUInt16(static_cast<uint32_t>(host.size() + 3));
  out.WriteUInt8(0);  // host_name
  WriteField16(out, host);
  body = out.data();
}

void TlsExtension::WriteGroups(std::span<const int> groups) {
  type = kSupportedGroupsExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(groups.size() * 2));
  for (const int group : groups) out.WriteUInt16(static_cast<uint32_t>(group));
  body = out.data();
}

void TlsExtension::WriteSignatureSchemes(std::span<const int> schemes) {
  // Groups and signature schemes share one wire form, a 2-byte length and 16-bit values. The type
  // is set afterwards because WriteGroups sets its own.
  WriteGroups(schemes);
  type = kSignatureAlgorithmsExtension;
}

void TlsExtension::WriteAlpn(std::string_view protocols) {
  type = kAlpnExtension;
  ByteCursor list;
  // A name longer than 255 bytes does not fit its length byte and is left out. The list
  // `h2,http/1.1` becomes 02 h2 08 http/1.1, which is 12 bytes, so SetBody puts 00 0C before it.
  for (const auto& name : SplitCommaList(protocols)) {
    if (name.size() < 256) WriteField8(list, name);
  }
  SetBody(list.data(), 2);
}

// Joins the names with commas, so `h2` and `http/1.1` come out as `h2,http/1.1`. `protocols` is
// appended to, not cleared, and an extension of another type leaves it alone.
Status TlsExtension::ReadAlpn(ByteString& protocols) const {
  if (type != kAlpnExtension) return Status::Ok();
  // RFC 7301 section 3.1: a list of one name or more, each of one byte or more.
  TlsReader list;
  VM_TRY(ReadWholeVector(body, 2, list));
  if (list.empty()) return error::kNotEnoughData;
  while (!list.empty()) {
    std::string_view name;
    VM_TRY(list.ReadVector(1, name));
    if (name.empty()) return error::kNotEnoughData;
    if (!protocols.empty()) protocols.AppendChar(',');
    protocols.Append(name);
  }
  return Status::Ok();
}

void TlsExtension::WriteVersionList(std::span<const int> versions) {
  type = kSupportedVersionsExtension;
  ByteCursor out;
  out.WriteUInt8(static_cast<uint32_t>(versions.size() * 2));
  for (const int version : versions) out.WriteUInt16(static_cast<uint32_t>(version));
  body = out.data();
}

// Reads the client's form, a 1-byte length and a list of versions. ReadSelectedVersion reads the
// server's form, a bare 2-byte number. The type is the same for both, so the message decides which
// reader fits.
Status TlsExtension::ReadVersionList(std::vector<int>& versions) const {
  versions.clear();
  if (type != kSupportedVersionsExtension) return Status::Ok();
  // RFC 8446 section 4.2.1: versions<2..254>.
  TlsReader list;
  VM_TRY(ReadWholeVector(body, 1, list));
  if (list.empty()) return error::kNotEnoughData;
  return ReadUInt16Values(list, versions);
}

void TlsExtension::WriteSelectedVersion(int version) {
  type = kSupportedVersionsExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(version));
  body = out.data();
}

// Returns 0 for a body that is not exactly two bytes, a value that IsServerVersionAcceptable
// refuses.
int TlsExtension::ReadSelectedVersion() const {
  uint32_t version = 0;
  if (type != kSupportedVersionsExtension || !ReadWholeNumber(body, 2, version).ok()) return 0;
  return static_cast<int>(version);
}

void TlsExtension::WriteKeyShares(std::span<const int> groups, std::span<const ByteString> keys) {
  type = kKeyShareExtension;
  ByteCursor list;
  for (size_t i = 0; i < groups.size(); ++i) {
    list.WriteUInt16(static_cast<uint32_t>(groups[i]));
    // A group with no key at its index gets an empty value instead of a read past the end of
    // `keys`.
    WriteField16(list, i < keys.size() ? keys[i].view() : std::string_view());
  }
  SetBody(list.data(), 2);
}

// An empty list is accepted: a client may send no share and so ask for a HelloRetryRequest.
// Entries read before a bad one stay in `entries` when this fails.
Status TlsExtension::ReadKeyShares(std::vector<KeyShareEntry>& entries) const {
  TlsReader list;
  VM_TRY(ReadWholeVector(body, 2, list));
  while (!list.empty()) {
    KeyShareEntry entry;
    VM_TRY(ReadKeyShareEntry(list, entry));
    entries.push_back(std::move(entry));
  }
  return Status::Ok();
}

Status TlsExtension::ReadKeyShareEntry(TlsReader& in, KeyShareEntry& entry) {
  uint32_t group = 0;
  VM_TRY(in.ReadUInt16(group));
  // RFC 8446 section 4.2.8: key_exchange<1..2^16-1>.
  VM_TRY(in.ReadVector(2, entry.key_exchange));
  if (entry.key_exchange.empty()) return error::kNotEnoughData;
  entry.group = static_cast<int>(group);
  return Status::Ok();
}

void TlsExtension::WriteKeyShare(int group, std::string_view key) {
  type = kKeyShareExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(group));
  WriteField16(out, key);
  body = out.data();
}

// Reads the ServerHello's form, one entry with no list length. A ClientHello's list goes through
// ReadKeyShares, and a HelloRetryRequest, which names a group without a key, through
// ReadSelectedGroup.
Status TlsExtension::ReadKeyShare(KeyShareEntry& entry) const {
  TlsReader in(body);
  VM_TRY(ReadKeyShareEntry(in, entry));
  return in.ExpectEnd();
}

Status TlsExtension::ReadSelectedGroup(int& group) const {
  uint32_t value = 0;
  VM_TRY(ReadWholeNumber(body, 2, value));
  group = static_cast<int>(value);
  return Status::Ok();
}

void TlsExtension::WriteCookie(std::string_view cookie) {
  SetPrefixed(kCookieExtension, cookie, 2);
}

Status TlsExtension::ReadCookie(ByteString& cookie) const {
  // RFC 8446 section 4.2.2: cookie<1..2^16-1>.
  TlsReader value;
  VM_TRY(ReadWholeVector(body, 2, value));
  if (value.empty()) return error::kNotEnoughData;
  cookie.Assign(value.rest());
  return Status::Ok();
}

void TlsExtension::WriteSelectedIdentity(int index) {
  type = kPreSharedKeyExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(index));
  body = out.data();
}

Status TlsExtension::ReadSelectedIdentity(int& index) const {
  uint32_t value = 0;
  VM_TRY(ReadWholeNumber(body, 2, value));
  index = static_cast<int>(value);
  return Status::Ok();
}

void TlsExtension::WriteMaxEarlyData(uint32_t size) {
  type = kEarlyDataExtension;
  ByteCursor out;
  out.WriteUInt32(size);
  body = out.data();
}

Status TlsExtension::ReadMaxEarlyData(uint32_t& size) const {
  return ReadWholeNumber(body, 4, size);
}

Status TlsExtension::ReadUInt16List(std::vector<int>& values) const {
  TlsReader list;
  VM_TRY(ReadWholeVector(body, 2, list));
  return ReadUInt16Values(list, values);
}

// `host` is a view of the body and lasts no longer than it. The first non-empty name of type 0
// wins; later names are still decoded, so that a broken one fails the extension.
Status TlsExtension::ReadServerName(std::string_view& host) const {
  host = {};
  TlsReader list;
  VM_TRY(ReadWholeVector(body, 2, list));
  // RFC 6066 section 3: server_name_list<1..2^16-1>, so an empty list does not decode.
  if (list.empty()) return error::kNotEnoughData;
  while (!list.empty()) {
    uint32_t name_type = 0;
    std::string_view name;
    VM_TRY(list.ReadUInt8(name_type));
    VM_TRY(list.ReadVector(2, name));
    if (name_type == 0 && host.empty()) host = name;
  }
  return Status::Ok();
}

// A width other than 1 or 2 returns Ok and leaves `out` untouched. For those two, bytes after the
// vector are an error.
Status TlsExtension::ReadPrefixed(std::string_view data, int prefix_width, ByteString& out) {
  if (prefix_width != 1 && prefix_width != 2) return Status::Ok();
  TlsReader value;
  VM_TRY(ReadWholeVector(data, prefix_width, value));
  out.Assign(value.rest());
  return Status::Ok();
}

// ExtensionList

TlsExtension* ExtensionList::Find(int type) {
  // The first match is returned. Parse keeps repeats, so a caller that must not act on one of two
  // equal types asks FirstRepeatedType first.
  for (auto& extension : extensions_) {
    if (extension.type == type) return &extension;
  }
  return nullptr;
}

const TlsExtension* ExtensionList::Find(int type) const {
  return const_cast<ExtensionList*>(this)->Find(type);
}

// Lets a setter overwrite an extension in place, so that setting a value twice does not repeat its
// type. Without `create`, an absent type gives null.
TlsExtension* ExtensionList::FindOrAdd(int type, bool create) {
  if (TlsExtension* found = Find(type)) return found;
  return create ? &Append(type) : nullptr;
}

TlsExtension& ExtensionList::Append(int type) {
  TlsExtension& extension = extensions_.emplace_back();
  extension.type = type;
  return extension;
}

// Returns the type at its second appearance: 10, 0, 43, 0 gives 0. As 0 is itself a type,
// server_name, callers test for a result of 0 or more; -1 means no repeat.
int ExtensionList::FirstRepeatedType() const {
  // Types are 16 bits: one bit each keeps a block of thousands of extensions linear.
  std::bitset<65536> seen;
  for (const auto& extension : extensions_) {
    const auto type = static_cast<size_t>(extension.type) & 0xFFFF;
    if (seen.test(type)) return extension.type;
    seen.set(type);
  }
  return -1;
}

// Appends to the list without clearing it and accepts repeated types. Bodies are copied, so they
// do not depend on the reader's bytes.
Status ExtensionList::Parse(TlsReader& in) {
  TlsReader block;
  VM_TRY(in.ReadVector(2, block));
  while (!block.empty()) {
    uint32_t type = 0;
    std::string_view body;
    VM_TRY(block.ReadUInt16(type));
    VM_TRY(block.ReadVector(2, body));
    Append(static_cast<int>(type)).body.Assign(body);
  }
  return Status::Ok();
}

void ExtensionList::Write(ByteCursor& out) const {
  // Remembers where the length goes, so that it can be patched at the end. The 2 subtracted there
  // is the length field itself: an empty list stays 00 00, and one extension with a 3-byte body
  // gives 4 + 3 = 7.
  const size_t start = out.data().size();
  out.WriteUInt16(0);
  for (const auto& extension : extensions_) {
    out.WriteUInt16(static_cast<uint32_t>(extension.type));
    WriteField16(out, extension.body);
  }
  out.WriteUInt16At(start, static_cast<uint32_t>(out.data().size() - start - 2));
}

// ClientHelloMessage

Status ClientHelloMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    uint32_t value = 0;
    VM_TRY(in.ReadUInt16(value));
    version = static_cast<int>(value);
    VM_TRY(in.ReadBytes(32, random));
    VM_TRY(in.ReadVector(1, session_id));
    TlsReader list;
    VM_TRY(in.ReadVector(2, list));
    cipher_suites.clear();
    VM_TRY(ReadUInt16Values(list, cipher_suites));
    VM_TRY(in.ReadVector(1, list));
    compression_methods.clear();
    while (!list.empty()) {
      VM_TRY(list.ReadUInt8(value));
      compression_methods.push_back(static_cast<int>(value));
    }
    // RFC 5246 section 7.4.1.2: extensions, or nothing at all.
    if (!in.empty()) VM_TRY(extensions.Parse(in));
    return Status::Ok();
  });
}

void ClientHelloMessage::Write(ByteCursor& out) const {
  out.WriteUInt16(static_cast<uint32_t>(version));
  out.WriteBytes(random);
  WriteField8(out, session_id);
  out.WriteUInt16(static_cast<uint32_t>(cipher_suites.size() * 2));
  for (const int suite : cipher_suites) out.WriteUInt16(static_cast<uint32_t>(suite));
  out.WriteUInt8(static_cast<uint32_t>(compression_methods.size()));
  for (const int method : compression_methods) out.WriteUInt8(static_cast<uint32_t>(method));
  extensions.Write(out);
}

// The extension, if present, overrides the version field, which a TLS 1.3 client leaves at 0x0303.
// Without it the field is the highest version offered and the lower ones are implied: 0x0302 gives
// 0x0302, 0x0301 and 0x0300, and a value above 0x0303 starts at 0x0303. Below 0x0300 the list
// stays empty.
Status ClientHelloMessage::GetSupportedVersions(std::vector<int>& versions) const {
  versions.clear();
  if (const TlsExtension* extension = extensions.Find(kSupportedVersionsExtension)) {
    return extension->ReadVersionList(versions);
  }
  if (version >= 0x0300 && version <= 0x0303) {
    for (int v = version; v >= 0x0300; --v) versions.push_back(v);
  } else if (version > 0x0303) {
    versions = {0x0303, 0x0302, 0x0301, 0x0300};
  }
  return Status::Ok();
}

void ClientHelloMessage::Reset() { *this = ClientHelloMessage(); }

// ServerHelloMessage

Status ServerHelloMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    uint32_t value = 0;
    VM_TRY(in.ReadUInt16(value));
    version = static_cast<int>(value);
    VM_TRY(in.ReadBytes(32, random));
    VM_TRY(in.ReadVector(1, session_id));
    VM_TRY(in.ReadUInt16(value));
    cipher_suite = static_cast<int>(value);
    VM_TRY(in.ReadUInt8(value));
    compression_method = static_cast<int>(value);
    if (!in.empty()) VM_TRY(extensions.Parse(in));
    // RFC 8446 section 4.2.1: the ServerHello's supported_versions is one version.
    if (const TlsExtension* selected = extensions.Find(kSupportedVersionsExtension)) {
      // Checked during Parse, so that GetVersion, which has no status to return, does not turn a
      // malformed extension into version 0.
      uint32_t ignored = 0;
      VM_TRY(ReadWholeNumber(selected->body, 2, ignored));
    }
    return Status::Ok();
  });
}

void ServerHelloMessage::Write(ByteCursor& out) const {
  out.WriteUInt16(static_cast<uint32_t>(version));
  out.WriteBytes(random);
  WriteField8(out, session_id);
  out.WriteUInt16(static_cast<uint32_t>(cipher_suite));
  out.WriteUInt8(static_cast<uint32_t>(compression_method));
  extensions.Write(out);
}

void ServerHelloMessage::Reset() { *this = ServerHelloMessage(); }

// The ServerHello of TLS 1.3 puts 0x0303 into the version field and the true choice into
// supported_versions, so the extension takes precedence.
int ServerHelloMessage::GetVersion() const {
  const TlsExtension* extension = extensions.Find(kSupportedVersionsExtension);
  return extension ? extension->ReadSelectedVersion() : version;
}

ByteString VersionName(int version) {
  switch (version) {
    case 0x0300:
      return "SSL3.0";
    case 0x0301:
      return "TLS1.0";
    case 0x0302:
      return "TLS1.1";
    case 0x0303:
      return "TLS1.2";
    case 0x0304:
      return "TLS1.3";
    default:
      return Concat("Unknown (", version, ")");
  }
}

ByteString ServerHelloMessage::GetVersionName() const { return VersionName(GetVersion()); }

// Adds to `protocols` without clearing it, whereas the getters below reset their result first, so
// that absence shows as -1 or an empty value.
Status ServerHelloMessage::GetAlpn(ByteString& protocols) const {
  const TlsExtension* extension = extensions.Find(kAlpnExtension);
  return extension ? extension->ReadAlpn(protocols) : Status::Ok();
}

Status ServerHelloMessage::GetSelectedIdentity(int& index) const {
  index = -1;
  const TlsExtension* extension = extensions.Find(kPreSharedKeyExtension);
  return extension ? extension->ReadSelectedIdentity(index) : Status::Ok();
}

// Reads the key_share of a HelloRetryRequest; -1 tells ProcessHelloRetryRequest that no group was
// asked for. In a ServerHello the same extension has to be read by GetKeyShare.
Status ServerHelloMessage::GetSelectedGroup(int& group) const {
  group = -1;
  const TlsExtension* extension = extensions.Find(kKeyShareExtension);
  return extension ? extension->ReadSelectedGroup(group) : Status::Ok();
}

Status ServerHelloMessage::GetKeyShare(KeyShareEntry& entry) const {
  entry = KeyShareEntry();
  const TlsExtension* extension = extensions.Find(kKeyShareExtension);
  return extension ? extension->ReadKeyShare(entry) : Status::Ok();
}

Status ServerHelloMessage::GetCookie(ByteString& cookie) const {
  cookie.Clear();
  const TlsExtension* extension = extensions.Find(kCookieExtension);
  return extension ? extension->ReadCookie(cookie) : Status::Ok();
}

// CertificateMessage

Status CertificateMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    // is_tls13 must be set before Parse runs, since the message does not say which of the two
    // layouts it has.
    if (is_tls13) VM_TRY(in.ReadVector(1, request_context));
    TlsReader entries;
    VM_TRY(in.ReadVector(3, entries));
    while (!entries.empty()) {
      ByteString certificate;
      VM_TRY(entries.ReadVector(3, certificate));
      ExtensionList extensions;
      // RFC 8446 section 4.4.2: every CertificateEntry ends with its extensions.
      if (is_tls13) VM_TRY(extensions.Parse(entries));
      // RFC 8446 section 4.4.2 gives cert_data a floor of one byte: an empty one does not decode.
      // The TLS 1.2 list is read as before, an empty entry skipped.
      if (certificate.empty() && is_tls13) return error::kNotEnoughData;
      if (certificate.empty()) continue;
      certificates.push_back(std::move(certificate));
      // Pushed together with the certificate, so that entry_extensions[i] belongs to
      // certificates[i].
      if (is_tls13) entry_extensions.push_back(std::move(extensions));
    }
    return Status::Ok();
  });
}

void CertificateMessage::Write(ByteCursor& out) const {
  if (is_tls13) WriteField8(out, request_context);
  ByteCursor list;
  for (size_t i = 0; i < certificates.size(); ++i) {
    list.WriteUInt24(static_cast<uint32_t>(certificates[i].size()));
    list.WriteBytes(certificates[i]);
    if (!is_tls13) continue;
    // In TLS 1.3 an entry without stored extensions still needs its 2-byte block length, written
    // as zero.
    if (i < entry_extensions.size()) {
      entry_extensions[i].Write(list);
    } else {
      list.WriteUInt16(0);
    }
  }
  out.WriteUInt24(static_cast<uint32_t>(list.data().size()));
  out.WriteBytes(list.data());
}

// CertificateRequestMessage

Status CertificateRequestMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    VM_TRY(in.ReadVector(1, request_context));
    return extensions.Parse(in);
  });
}

void CertificateRequestMessage::Write(ByteCursor& out) const {
  WriteField8(out, request_context);
  extensions.Write(out);
}

// CertificateVerifyMessage

Status CertificateVerifyMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    uint32_t scheme = 0;
    VM_TRY(in.ReadUInt16(scheme));
    signature_scheme = static_cast<int>(scheme);
    return in.ReadVector(2, signature);
  });
}

void CertificateVerifyMessage::Write(ByteCursor& out) const {
  out.WriteUInt16(static_cast<uint32_t>(signature_scheme));
  WriteField16(out, signature);
}

// NewSessionTicketMessage

NewSessionTicketMessage::NewSessionTicketMessage(bool tls13) : is_tls13(tls13) { Reset(); }

void NewSessionTicketMessage::Reset() {
  lifetime = kDefaultLifetime;
  uint8_t random[4] = {};
  // A failing random source leaves the age_add at 0, which only weakens the obfuscation of the
  // ticket age (RFC 8446 section 4.6.1), never the ticket itself.
  RandomSource::Shared().Fill(random).Ignore();
  age_add = LoadBe<uint32_t>(random);
  nonce.Clear();
  ticket.Clear();
  extensions.Clear();
}

Status NewSessionTicketMessage::Parse(std::string_view data, size_t& offset) {
  // A message that is not for TLS 1.3 reads nothing, reports success and leaves `offset` alone;
  // ProcessNewSessionTicket decodes the older format by itself.
  if (!is_tls13) return Status::Ok();
  return ParseAt(data, offset, [this](TlsReader& in) -> Status {
    VM_TRY(in.ReadUInt32(lifetime));
    VM_TRY(in.ReadUInt32(age_add));
    VM_TRY(in.ReadVector(1, nonce));
    VM_TRY(in.ReadVector(2, ticket));
    return extensions.Parse(in);
  });
}

void NewSessionTicketMessage::Write(ByteCursor& out) const {
  if (!is_tls13) return;
  out.WriteUInt32(lifetime);
  out.WriteUInt32(age_add);
  WriteField8(out, nonce);
  WriteField16(out, ticket);
  extensions.Write(out);
}

void NewSessionTicketMessage::SetMaxEarlyData(uint32_t size) {
  // An early_data extension already present is reused, so a second call replaces the size.
  extensions.FindOrAdd(kEarlyDataExtension)->WriteMaxEarlyData(size);
}

// A size of 0 with an Ok status also covers a ticket without the extension, which permits no early
// data.
Status NewSessionTicketMessage::GetMaxEarlyData(uint32_t& size) const {
  size = 0;
  const TlsExtension* extension = extensions.Find(kEarlyDataExtension);
  return extension ? extension->ReadMaxEarlyData(size) : Status::Ok();
}

}  // namespace vellumark
