#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

/// One key of a keytab file, with the principal it belongs to.
struct KeytabEntry {
  int32_t record_length = 0;
  int32_t component_count = 0;
  int32_t name_type = 0;
  int32_t timestamp = 0;
  /// -1 when the data ended before it.
  int32_t key_version8 = 0;
  /// 0 when the record has none.
  int32_t key_version32 = 0;
  int32_t key_type = 0;
  ByteString realm;
  std::vector<ByteString> components;
  ByteString key_contents;

  int effective_key_version() const { return key_version32 > 0 ? key_version32 : key_version8; }
};

/// A keytab file of long-term keys (the format that ktutil writes: a format byte, a minor version,
/// then records of big-endian fields), read whole, and the lookup of a key by encryption type,
/// realm and key version.
class Keytab {
 public:
  /// Forgets the entries, the file name and the last key found.
  void Clear();
  /// Reads the file named by path(). 1 when an entry is cut short; the entries before it stay.
  Status Load();
  /// The same, from bytes at hand.
  Status LoadBytes(std::string_view data);

  void set_path(std::string_view path) { path_.Assign(path); }
  const ByteString& path() const { return path_; }
  int format_version() const { return format_version_; }
  int minor_version() const { return minor_version_; }
  const std::vector<KeytabEntry>& entries() const { return entries_; }

  /// Chooses the entry of `etype`, narrowed by principal (components joined by '/', when given),
  /// realm (when given, ASCII case folded) and key version (when above 0), but never to none: the
  /// first of the type is kept when nothing else matches, and of several left the highest key
  /// version is taken. False, leaving the last result, when no entry has the type or no file is
  /// set. The client's own key in the AS exchange.
  bool FindKey(int etype, std::string_view realm, int kvno, std::string_view principal = {});

  enum class Lookup { kFound, kNoPrincipal, kNoKey };
  /// The key that decrypts a service ticket (RFC 4120 section 3.2.3): the entry of the ticket's
  /// server principal and realm with its encryption type and key version, nothing less. Without a
  /// key version the highest of that principal and type. kNoPrincipal when no entry names the
  /// principal in that realm, kNoKey when one does but none has that type and version.
  Lookup FindServiceKey(const std::vector<ByteString>& principal, std::string_view realm, int etype,
                        int kvno);
  const ByteString& found_key() const { return found_key_; }
  const ByteString& found_realm() const { return found_realm_; }
  const ByteString& found_principal() const { return found_principal_; }

 private:
  void Choose(const KeytabEntry& entry);

  int format_version_ = 0;
  int minor_version_ = 0;
  std::vector<KeytabEntry> entries_;
  ByteString path_;
  ByteString found_key_;
  ByteString found_realm_;
  ByteString found_principal_;
};

}  // namespace vellumark
