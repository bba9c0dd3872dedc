#include "auth/kerberos/keytab.h"

#include <algorithm>

#include "core/file_handle.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

/// Reads a keytab's big-endian fields. A fixed-size field that the data cannot fill reads as 0.
class FieldReader {
 public:
  explicit FieldReader(std::string_view data) : data_(data) {}

  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }

  uint32_t Read(size_t width) {
    if (remaining() < width) {
      position_ = data_.size();
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
      value = value << 8 | static_cast<uint8_t>(data_[position_ + i]);
    position_ += width;
    return value;
  }

  /// A 16-bit length and its bytes, cut to what is left. Fails for a length above 0 with no byte
  /// left, and for a length field that is not there at all.
  bool ReadCounted(ByteString& out) {
    if (remaining() < 2) {
      position_ = data_.size();
      return false;
    }
    const size_t length = Read(2);
    if (length > 0 && remaining() == 0) return false;
    const size_t taken = std::min(length, remaining());
    out.Assign(data_.substr(position_, taken));
    position_ += taken;
    return true;
  }

 private:
  std::string_view data_;
  size_t position_ = 0;
};

/// Reads the record of one entry, `data` holding exactly the bytes its length field counts.
Status ReadEntry(int minor_version, std::string_view data, KeytabEntry& entry) {
  FieldReader reader(data);
  entry.component_count = static_cast<int32_t>(reader.Read(2));
  if (!reader.ReadCounted(entry.realm)) return Status{1};
  for (int i = 0; i < entry.component_count; ++i) {
    // Every component needs its length field: a count from a cut file allocates nothing more.
    ByteString component;
    if (!reader.ReadCounted(component)) return Status{1};
    entry.components.push_back(std::move(component));
  }
  if (minor_version != 1) entry.name_type = static_cast<int32_t>(reader.Read(4));
  entry.timestamp = static_cast<int32_t>(reader.Read(4));
  entry.key_version8 = reader.remaining() >= 1 ? static_cast<int32_t>(reader.Read(1)) : -1;
  entry.key_type = static_cast<int32_t>(reader.Read(2));
  if (!reader.ReadCounted(entry.key_contents)) return Status{1};
  if (reader.remaining() >= 4) entry.key_version32 = static_cast<int32_t>(reader.Read(4));
  return Status::Ok();
}

ByteString JoinComponents(const std::vector<ByteString>& components) {
  ByteString joined;
  for (const ByteString& component : components) {
    if (!joined.empty()) joined.AppendChar('/');
    joined.Append(component);
  }
  return joined;
}

}  // namespace

void Keytab::Clear() {
  entries_.clear();
  format_version_ = 0;
  minor_version_ = 0;
  path_.Clear();
  found_key_.Clear();
  found_realm_.Clear();
  found_principal_.Clear();
}

Status Keytab::Load() {
  ByteString data;
  VM_TRY(FileHandle::ReadFile(path_, data));
  return LoadBytes(data);
}

Status Keytab::LoadBytes(std::string_view data) {
  format_version_ = data.size() >= 1 ? static_cast<uint8_t>(data[0]) : -1;
  minor_version_ = data.size() >= 2 ? static_cast<uint8_t>(data[1]) : -1;
  std::string_view rest = data.size() >= 2 ? data.substr(2) : std::string_view();
  while (!rest.empty()) {
    if (rest.size() < 4) return Status{1};
    const auto record_length = static_cast<int32_t>(FieldReader(rest).Read(4));
    rest.remove_prefix(4);
    // A record ends at its length, whatever its fields leave, and a negative length marks the
    // hole that removing an entry leaves: both as the keytab writers lay them out. A length that
    // runs past the file is a cut record.
    const uint64_t span = record_length < 0 ? -static_cast<int64_t>(record_length)
                                            : static_cast<int64_t>(record_length);
    if (span > rest.size()) return Status{1};
    if (record_length > 0) {
      KeytabEntry entry;
      entry.record_length = record_length;
      VM_TRY(ReadEntry(minor_version_, rest.substr(0, span), entry));
      entries_.push_back(std::move(entry));
    } else if (record_length == 0) {
      // No entry is that short: readers of the format take it as the end of the entries.
      break;
    }
    rest.remove_prefix(span);
  }
  return Status::Ok();
}

bool Keytab::FindKey(int etype, std::string_view realm, int kvno, std::string_view principal) {
  if (path_.empty()) return false;
  std::vector<const KeytabEntry*> candidates;
  for (const KeytabEntry& entry : entries_) {
    if (entry.key_type == etype) candidates.push_back(&entry);
  }
  if (candidates.empty()) return false;
  // Narrowing goes from the last candidate to the first and never drops the last one left.
  const auto narrow = [&candidates](auto keeps) {
    for (size_t i = candidates.size(); i-- > 0 && candidates.size() > 1;) {
      if (!keeps(*candidates[i])) candidates.erase(candidates.begin() + static_cast<ptrdiff_t>(i));
    }
  };
  if (!principal.empty()) {
    narrow([principal](const KeytabEntry& entry) {
      return JoinComponents(entry.components) == principal;
    });
  }
  if (!realm.empty()) {
    narrow([realm](const KeytabEntry& entry) { return EqualsNoCase(entry.realm, realm); });
  }
  if (kvno > 0) {
    narrow([kvno](const KeytabEntry& entry) { return entry.effective_key_version() == kvno; });
  }
  // After a key rotation the keytab holds the old key beside the new; the newest is the one the
  // KDC holds now, as kinit takes it. A wrong key costs a pre-authentication failure, and enough
  // of them lock the account.
  const KeytabEntry* chosen = candidates.front();
  for (const KeytabEntry* entry : candidates) {
    if (entry->effective_key_version() > chosen->effective_key_version()) chosen = entry;
  }
  Choose(*chosen);
  return true;
}

namespace {

/// A ticket's sname and a keytab principal are one in any case, as MIT's acceptor takes them: the
/// key that decrypts the ticket vouches for it, not how the client wrote the service's name.
bool SameServiceName(const std::vector<ByteString>& a, const std::vector<ByteString>& b) {
  return std::ranges::equal(
      a, b, [](const ByteString& x, const ByteString& y) { return EqualsNoCase(x, y); });
}

}  // namespace

Keytab::Lookup Keytab::FindServiceKey(const std::vector<ByteString>& principal,
                                      std::string_view realm, int etype, int kvno) {
  const KeytabEntry* chosen = nullptr;
  bool named = false;
  for (const KeytabEntry& entry : entries_) {
    if (!EqualsNoCase(entry.realm, realm) || !SameServiceName(entry.components, principal))
      continue;
    named = true;
    if (entry.key_type != etype) continue;
    if (kvno > 0 ? entry.effective_key_version() == kvno
                 : !chosen || entry.effective_key_version() > chosen->effective_key_version()) {
      chosen = &entry;
      if (kvno > 0) break;
    }
  }
  if (!chosen) return named ? Lookup::kNoKey : Lookup::kNoPrincipal;
  Choose(*chosen);
  return Lookup::kFound;
}

void Keytab::Choose(const KeytabEntry& entry) {
  found_key_ = entry.key_contents;
  found_realm_ = entry.realm;
  found_principal_ = JoinComponents(entry.components);
}

}  // namespace vellumark
