#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_cursor.h"
#include "core/configurable_object.h"
#include "core/inline_string.h"

namespace vellumark {

/// One credential of a credential cache file.
struct CredentialCacheEntry {
  /// "components/joined@REALM"; empty when unreadable or its realm is refused.
  ByteString client_principal;
  ByteString server_principal;
  int key_type = 0;
  ByteString key;
  /// Milliseconds since 1970.
  int64_t auth_time = 0;
  int64_t start_time = 0;
  int64_t end_time = 0;
  int64_t renew_till = 0;
  std::vector<ByteString> addresses;
  std::vector<ByteString> authorization_data;
  bool is_session_key_ticket = false;
  uint32_t ticket_flags = 0;
  ByteString ticket;
  ByteString second_ticket;
};

/// The reader of credential cache files of version 0x0504 (what kinit writes for FILE: and DIR:
/// caches). Every count and length is held against the bytes that remain. Failures are 202 with a
/// text on `errors`, or the cursor's codes for a short read.
namespace CredentialCache {

Status ParseFile(std::string_view path, std::vector<CredentialCacheEntry>& entries,
                 ConfigurableObject& errors);
Status Parse(std::string_view data, std::vector<CredentialCacheEntry>& entries,
             ConfigurableObject& errors);
/// The first entry of user@realm, or -1.
int FindCredential(const std::vector<CredentialCacheEntry>& entries, std::string_view user,
                   std::string_view realm);
bool IsUsableRealm(std::string_view realm);

}  // namespace CredentialCache

}  // namespace vellumark
