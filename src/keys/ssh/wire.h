#pragma once

#include <initializer_list>

#include "core/byte_cursor.h"
#include "crypto/cipher/cipher_types.h"
#include "keys/ssh_keys.h"

/// The pieces that the SSH key files share (RFC 4251 section 5, RFC 4253 section 6.6). Readers give
/// kBadKeyFile.
namespace vellumark::SshWire {

Status ReadStrings(ByteCursor& cursor, std::initializer_list<ByteString*> values);
void WriteStrings(ByteCursor& cursor, std::initializer_list<std::string_view> values);
void WriteMpints(ByteCursor& cursor, std::initializer_list<std::string_view> values);

/// "ssh-rsa" and the like; empty for a key that SSH has no name for.
std::string_view KeyTypeName(const AsymmetricKey& key);
/// The key type and the public values.
Status ReadPublicBlob(ByteCursor& cursor, AsymmetricKey& key);
/// The key must be complete.
Status WritePublicBlob(const AsymmetricKey& key, ByteCursor& cursor);

/// A line break in a comment would start a line of the attacker's choosing.
ByteString OneLine(std::string_view comment);
/// The form of RFC 4716.
ByteString Armour(std::string_view data, std::string_view label, int line_length,
                  std::string_view comment);

/// In place, without padding.
Status RunAes(std::string_view key, std::string_view iv, CipherDirection direction, CipherMode mode,
              ByteString& data);

}  // namespace vellumark::SshWire
