#include "auth/kerberos/credential_cache.h"

#include "core/errors.h"
#include "core/file_handle.h"
#include "core/string_util.h"

namespace vellumark::CredentialCache {
namespace {

constexpr uint32_t kVersion = 0x0504;

Status Invalid(ConfigurableObject& errors, std::string_view text) {
  return errors.SetError(error::kInvalidParameter, text);
}

/// A 32-bit length and the bytes; fails with 1 for a length above 0 and no byte left, and takes
/// what remains of a cut one.
Status ReadCounted(ByteCursor& cursor, ByteString& out) {
  uint32_t length = 0;
  VM_TRY(cursor.ReadUInt32(length));
  out.Clear();
  if (length == 0) return Status::Ok();
  if (cursor.rest().empty()) return error::kEndOfData;
  return cursor.ReadBytes(length, out);
}

Status ReadPrincipal(ByteCursor& cursor, ByteString& text, ConfigurableObject& errors) {
  text.Clear();
  uint32_t name_type = 0;
  uint32_t count = 0;
  VM_TRY(cursor.ReadUInt32(name_type));
  VM_TRY(cursor.ReadUInt32(count));
  if (static_cast<int32_t>(count) < 0) return Invalid(errors, "No realm or principal");
  // Each counted string takes four bytes at least: a count beyond that is a cut or hostile file,
  // and is read no further than the bytes allow.
  if (count > cursor.rest().size() / 4) return error::kNotEnoughData;
  std::vector<ByteString> strings(static_cast<size_t>(count) + 1);
  for (ByteString& item : strings) {
    VM_TRY(ReadCounted(cursor, item));
    item.Resize(StringUtil::UpToNul(item).size());
  }
  if (!IsUsableRealm(strings[0])) return Status::Ok();
  if (count == 0) return Invalid(errors, "No principal name components");
  for (size_t i = 1; i < strings.size(); ++i) {
    if (i > 1) text.AppendChar('/');
    text.Append(strings[i]);
  }
  text.AppendChar('@');
  text.Append(strings[0]);
  return Status::Ok();
}

int64_t Milliseconds(uint32_t seconds) {
  return static_cast<int64_t>(static_cast<int32_t>(seconds)) * 1000;
}

/// Address and authorization-data records: type, length and value, each kept whole.
Status ReadRecords(ByteCursor& cursor, std::vector<ByteString>& out, bool addresses,
                   ConfigurableObject& errors) {
  const std::string_view why =
      addresses ? "Invalid address length" : "Invalid authorization data length";
  uint32_t count = 0;
  VM_TRY(cursor.ReadUInt32(count));
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view start = cursor.rest();
    uint32_t type = 0;
    uint32_t length = 0;
    VM_TRY(cursor.ReadUInt16(type));
    VM_TRY(cursor.ReadUInt32(length));
    if (addresses && length != 4 && length != 16) return Invalid(errors, why);
    if (cursor.rest().size() < length) return Invalid(errors, why);
    VM_TRY(cursor.Skip(length));
    out.emplace_back(start.substr(0, 6 + length));
  }
  return Status::Ok();
}

Status ReadCredential(ByteCursor& cursor, CredentialCacheEntry& entry, ConfigurableObject& errors) {
  // A principal that cannot be read leaves the credential incomplete; reading goes on.
  if (!ReadPrincipal(cursor, entry.client_principal, errors).ok()) entry.client_principal.Clear();
  if (!ReadPrincipal(cursor, entry.server_principal, errors).ok()) entry.server_principal.Clear();
  uint32_t value = 0;
  VM_TRY(cursor.ReadUInt16(value));
  entry.key_type = static_cast<int>(value);
  VM_TRY(ReadCounted(cursor, entry.key));
  for (int64_t* time : {&entry.auth_time, &entry.start_time, &entry.end_time, &entry.renew_till}) {
    VM_TRY(cursor.ReadUInt32(value));
    *time = Milliseconds(value);
  }
  const int flag = cursor.ReadByte();
  if (flag < 0) return Invalid(errors, "Invalid Credentials Cache");
  entry.is_session_key_ticket = flag != 0;
  VM_TRY(cursor.ReadUInt32(entry.ticket_flags));
  VM_TRY(ReadRecords(cursor, entry.addresses, true, errors));
  VM_TRY(ReadRecords(cursor, entry.authorization_data, false, errors));
  VM_TRY(ReadCounted(cursor, entry.ticket));
  return ReadCounted(cursor, entry.second_ticket);
}

}  // namespace

bool IsUsableRealm(std::string_view realm) {
  if (realm.empty()) return false;
  if (realm.back() == '@' && (realm.size() < 2 || realm[realm.size() - 2] != '\\')) return false;
  for (const char c : realm) {
    if (c != '.' && static_cast<uint8_t>(c) > 0x8C) return false;
  }
  return true;
}

Status ParseFile(std::string_view path, std::vector<CredentialCacheEntry>& entries,
                 ConfigurableObject& errors) {
  ByteString data;
  if (!FileHandle::ReadFile(path, data).ok()) {
    return Invalid(errors, "Invalid credentials cache file name");
  }
  return Parse(data, entries, errors);
}

Status Parse(std::string_view data, std::vector<CredentialCacheEntry>& entries,
             ConfigurableObject& errors) {
  ByteCursor cursor;
  cursor.SetData(data);
  uint32_t version = 0;
  cursor.ReadUInt16(version).Ignore();  // A file of fewer bytes reads as version 0.
  if (version != kVersion) {
    return Invalid(errors, Concat("Unsupported Credential Cache version: ", version));
  }
  uint32_t header_length = 0;
  VM_TRY(cursor.ReadUInt16(header_length));
  if (cursor.rest().size() < header_length) return Invalid(errors, "Invalid Credentials Cache");
  VM_TRY(cursor.Skip(header_length));  // Tag 1, the KDC's time offset, is not used.
  ByteString default_principal;
  VM_TRY(ReadPrincipal(cursor, default_principal, errors));
  entries.clear();
  while (!cursor.rest().empty()) {
    CredentialCacheEntry entry;
    VM_TRY(ReadCredential(cursor, entry, errors));
    if (!entry.client_principal.empty() && !entry.server_principal.empty() && !entry.key.empty() &&
        !entry.ticket.empty() && entry.key_type != 0) {
      entries.push_back(std::move(entry));
    }
  }
  return Status::Ok();
}

int FindCredential(const std::vector<CredentialCacheEntry>& entries, std::string_view user,
                   std::string_view realm) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view principal = entries[i].client_principal;
    const size_t at = principal.find('@');
    if (at == std::string_view::npos) continue;
    if (principal.substr(at + 1) == realm && principal.substr(0, at) == user) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace vellumark::CredentialCache
