#include "tls/handshake/handshake_codecs.h"

#include "core/bytes.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

/// A one-byte length that is missing fails with kFailed, unlike the wider numbers.
Status ReadLength8(ByteCursor& cursor, uint32_t& value) {
  const int byte = cursor.ReadByte();
  if (byte < 0) return error::kFailed;
  value = static_cast<uint32_t>(byte);
  return Status::Ok();
}

/// A counted byte field: its length, then the bytes that are there.
Status ReadField(ByteCursor& cursor, uint32_t length, StringBase& out) {
  out.Clear();
  return cursor.ReadBytes(length, out);
}

Status ReadField8(ByteCursor& cursor, StringBase& out) {
  uint32_t length = 0;
  VM_TRY(ReadLength8(cursor, length));
  return ReadField(cursor, length, out);
}

Status ReadField16(ByteCursor& cursor, StringBase& out) {
  uint32_t length = 0;
  VM_TRY(cursor.ReadUInt16(length));
  return ReadField(cursor, length, out);
}

/// The certificate list and its entries: a length past the end of its vector is decode_error
/// (RFC 8446 section 6, RFC 5246 section 7.2.2), not a shorter field.
Status ReadField24(ByteCursor& cursor, StringBase& out) {
  uint32_t length = 0;
  VM_TRY(cursor.ReadUInt24(length));
  if (length > cursor.rest().size()) return error::kNotEnoughData;
  return ReadField(cursor, length, out);
}

void WriteField8(ByteCursor& out, std::string_view bytes) {
  out.WriteUInt8(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes);
}

void WriteField16(ByteCursor& out, std::string_view bytes) {
  out.WriteUInt16(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes);
}

/// uint16 values until `count` bytes are used up or the input ends; a value cut short fails.
Status ReadUInt16Values(ByteCursor& cursor, size_t count, std::vector<int>& values) {
  for (size_t read = 0; read + 2 <= count; read += 2) {
    uint32_t value = 0;
    VM_TRY(cursor.ReadUInt16(value));
    values.push_back(static_cast<int>(value));
  }
  return Status::Ok();
}

StringList SplitCommaList(std::string_view text) {
  return StringList::Split(text, ",", {.skip_empty = true, .trim_blanks = true});
}

/// Parses with a cursor over the bytes from `offset` on, and advances `offset` only on success.
template <typename Reader>
Status ParseAt(std::string_view data, size_t& offset, Reader read) {
  if (offset > data.size()) return error::kNotEnoughData;
  ByteCursor cursor;
  cursor.SetData(data.substr(offset));
  VM_TRY(read(cursor));
  offset += cursor.position();
  return Status::Ok();
}

}  // namespace

void BeginHandshakeMessage(ByteCursor& out, int type) {
  out.WriteUInt8(static_cast<uint32_t>(type));
  out.WriteUInt24(0);
}

Status ReadVector(ByteCursor& in, int length_width, StringBase& out) {
  uint32_t length = 0;
  if (length_width == 1) {
    const int byte = in.ReadByte();
    if (byte < 0) return error::kNotEnoughData;
    length = static_cast<uint32_t>(byte);
  } else {
    VM_TRY(in.ReadUInt16(length));
  }
  VM_TRY(in.CheckAvailable(length));
  out.Clear();
  return in.ReadBytes(length, out);
}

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
  WriteGroups(schemes);
  type = kSignatureAlgorithmsExtension;
}

void TlsExtension::WriteAlpn(std::string_view protocols) {
  type = kAlpnExtension;
  ByteCursor list;
  for (const auto& name : SplitCommaList(protocols)) {
    if (name.size() < 256) WriteField8(list, name);
  }
  SetBody(list.data(), 2);
}

Status TlsExtension::ReadAlpn(ByteString& protocols) const {
  if (type != kAlpnExtension) return Status::Ok();
  ByteCursor cursor(body);
  uint32_t left = 0;
  VM_TRY(cursor.ReadUInt16(left));
  while (left > 0) {
    ByteString name;
    VM_TRY(ReadField8(cursor, name));
    if (!protocols.empty()) protocols.AppendChar(',');
    protocols.Append(name);
    left -= std::min<uint32_t>(left, static_cast<uint32_t>(name.size() + 1));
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

Status TlsExtension::ReadVersionList(std::vector<int>& versions) const {
  versions.clear();
  if (type != kSupportedVersionsExtension) return Status::Ok();
  ByteCursor cursor(body);
  uint32_t length = 0;
  VM_TRY(ReadLength8(cursor, length));
  return ReadUInt16Values(cursor, length, versions);
}

void TlsExtension::WriteSelectedVersion(int version) {
  type = kSupportedVersionsExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(version));
  body = out.data();
}

int TlsExtension::ReadSelectedVersion() const {
  if (type != kSupportedVersionsExtension || body.empty()) return 0;
  const int high = ByteAt(body, 0) << 8;
  return body.size() == 1 ? high : high | ByteAt(body, 1);
}

void TlsExtension::WriteKeyShares(std::span<const int> groups, std::span<const ByteString> keys) {
  type = kKeyShareExtension;
  ByteCursor list;
  for (size_t i = 0; i < groups.size(); ++i) {
    list.WriteUInt16(static_cast<uint32_t>(groups[i]));
    WriteField16(list, i < keys.size() ? keys[i].view() : std::string_view());
  }
  SetBody(list.data(), 2);
}

Status TlsExtension::ReadKeyShares(std::vector<KeyShareEntry>& entries) const {
  ByteCursor cursor(body);
  uint32_t ignored = 0;
  if (!cursor.ReadUInt16(ignored).ok()) return Status::Ok();
  while (!cursor.rest().empty()) {
    KeyShareEntry entry;
    VM_TRY(ReadKeyShareEntry(cursor, entry));
    entries.push_back(std::move(entry));
  }
  return Status::Ok();
}

Status TlsExtension::ReadKeyShareEntry(ByteCursor& cursor, KeyShareEntry& entry) {
  uint32_t group = 0;
  VM_TRY(cursor.ReadUInt16(group));
  entry.group = static_cast<int>(group);
  return ReadField16(cursor, entry.key_exchange);
}

void TlsExtension::WriteKeyShare(int group, std::string_view key) {
  type = kKeyShareExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(group));
  WriteField16(out, key);
  body = out.data();
}

Status TlsExtension::ReadKeyShare(KeyShareEntry& entry) const {
  ByteCursor cursor(body);
  return ReadKeyShareEntry(cursor, entry);
}

Status TlsExtension::ReadSelectedGroup(int& group) const {
  ByteCursor cursor(body);
  uint32_t value = 0;
  VM_TRY(cursor.ReadUInt16(value));
  group = static_cast<int>(value);
  return Status::Ok();
}

void TlsExtension::WriteCookie(std::string_view cookie) {
  SetPrefixed(kCookieExtension, cookie, 2);
}

Status TlsExtension::ReadCookie(ByteString& cookie) const {
  ByteCursor cursor(body);
  return ReadField16(cursor, cookie);
}

void TlsExtension::WriteSelectedIdentity(int index) {
  type = kPreSharedKeyExtension;
  ByteCursor out;
  out.WriteUInt16(static_cast<uint32_t>(index));
  body = out.data();
}

Status TlsExtension::ReadSelectedIdentity(int& index) const {
  ByteCursor cursor(body);
  uint32_t value = 0;
  VM_TRY(cursor.ReadUInt16(value));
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
  ByteCursor cursor(body);
  return cursor.ReadUInt32(size);
}

Status TlsExtension::ReadUInt16List(std::vector<int>& values) const {
  ByteCursor cursor(body);
  uint32_t length = 0;
  VM_TRY(cursor.ReadUInt16(length));
  return ReadUInt16Values(cursor, length, values);
}

Status TlsExtension::ReadUInt16ItemsToEnd(std::vector<int>& values) const {
  ByteCursor cursor(body);
  uint32_t ignored = 0;
  VM_TRY(cursor.ReadUInt16(ignored));
  return ReadUInt16Values(cursor, cursor.rest().size(), values);
}

Status TlsExtension::ReadPrefixed(std::string_view data, int prefix_width, ByteString& out) {
  ByteCursor cursor;
  cursor.SetData(data);
  if (prefix_width == 2) return ReadField16(cursor, out);
  if (prefix_width == 1) return ReadField8(cursor, out);
  return Status::Ok();
}

// ExtensionList

TlsExtension* ExtensionList::Find(int type) {
  for (auto& extension : extensions_) {
    if (extension.type == type) return &extension;
  }
  return nullptr;
}

const TlsExtension* ExtensionList::Find(int type) const {
  return const_cast<ExtensionList*>(this)->Find(type);
}

TlsExtension* ExtensionList::FindOrAdd(int type, bool create) {
  if (TlsExtension* found = Find(type)) return found;
  return create ? &Append(type) : nullptr;
}

TlsExtension& ExtensionList::Append(int type) {
  TlsExtension& extension = extensions_.emplace_back();
  extension.type = type;
  return extension;
}

Status ExtensionList::Parse(ByteCursor& cursor) {
  uint32_t total = 0;
  VM_TRY(cursor.ReadUInt16(total));
  int64_t left = total;
  while (left > 0) {
    TlsExtension& extension = Append(0);
    uint32_t type = 0;
    uint32_t length = 0;
    VM_TRY(cursor.ReadUInt16(type));
    extension.type = static_cast<int>(type);
    VM_TRY(cursor.ReadUInt16(length));
    VM_TRY(cursor.ReadBytes(length, extension.body));
    left -= static_cast<int64_t>(extension.body.size()) + 4;
  }
  return Status::Ok();
}

void ExtensionList::Write(ByteCursor& out) const {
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
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    uint32_t value = 0;
    VM_TRY(cursor.ReadUInt16(value));
    version = static_cast<int>(value);
    VM_TRY(ReadField(cursor, 32, random));
    VM_TRY(ReadField8(cursor, session_id));
    uint32_t length = 0;
    VM_TRY(cursor.ReadUInt16(length));
    cipher_suites.clear();
    VM_TRY(ReadUInt16Values(cursor, length, cipher_suites));
    VM_TRY(ReadLength8(cursor, length));
    compression_methods.clear();
    for (uint32_t i = 0; i < length; ++i) {
      const int method = cursor.ReadByte();
      if (method < 0) return error::kFailed;
      compression_methods.push_back(method);
    }
    if (cursor.rest().size() >= 2) VM_TRY(extensions.Parse(cursor));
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
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    uint32_t value = 0;
    VM_TRY(cursor.ReadUInt16(value));
    version = static_cast<int>(value);
    VM_TRY(ReadField(cursor, 32, random));
    VM_TRY(ReadField8(cursor, session_id));
    VM_TRY(cursor.ReadUInt16(value));
    cipher_suite = static_cast<int>(value);
    const int method = cursor.ReadByte();
    if (method < 0) return error::kFailed;
    compression_method = method;
    if (cursor.rest().size() >= 2) VM_TRY(extensions.Parse(cursor));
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

Status ServerHelloMessage::GetAlpn(ByteString& protocols) const {
  const TlsExtension* extension = extensions.Find(kAlpnExtension);
  return extension ? extension->ReadAlpn(protocols) : Status::Ok();
}

Status ServerHelloMessage::GetSelectedIdentity(int& index) const {
  index = -1;
  const TlsExtension* extension = extensions.Find(kPreSharedKeyExtension);
  return extension ? extension->ReadSelectedIdentity(index) : Status::Ok();
}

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
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    if (is_tls13) VM_TRY(ReadField8(cursor, request_context));
    ByteString list;
    VM_TRY(ReadField24(cursor, list));
    ByteCursor entries(std::move(list));
    while (!entries.rest().empty()) {
      ByteString certificate;
      VM_TRY(ReadField24(entries, certificate));
      if (certificate.empty()) continue;
      certificates.push_back(std::move(certificate));
      if (is_tls13 && !entries.rest().empty())
        VM_TRY(entry_extensions.emplace_back().Parse(entries));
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
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    VM_TRY(ReadField8(cursor, request_context));
    return extensions.Parse(cursor);
  });
}

void CertificateRequestMessage::Write(ByteCursor& out) const {
  WriteField8(out, request_context);
  extensions.Write(out);
}

// CertificateVerifyMessage

Status CertificateVerifyMessage::Parse(std::string_view data, size_t& offset) {
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    uint32_t scheme = 0;
    VM_TRY(cursor.ReadUInt16(scheme));
    signature_scheme = static_cast<int>(scheme);
    return ReadField16(cursor, signature);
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
  if (!is_tls13) return Status::Ok();
  return ParseAt(data, offset, [this](ByteCursor& cursor) -> Status {
    VM_TRY(cursor.ReadUInt32(lifetime));
    VM_TRY(cursor.ReadUInt32(age_add));
    VM_TRY(ReadField8(cursor, nonce));
    VM_TRY(ReadField16(cursor, ticket));
    return extensions.Parse(cursor);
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
  extensions.FindOrAdd(kEarlyDataExtension)->WriteMaxEarlyData(size);
}

Status NewSessionTicketMessage::GetMaxEarlyData(uint32_t& size) const {
  size = 0;
  const TlsExtension* extension = extensions.Find(kEarlyDataExtension);
  return extension ? extension->ReadMaxEarlyData(size) : Status::Ok();
}

}  // namespace vellumark
