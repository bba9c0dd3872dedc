#pragma once

#include <string_view>

#include "core/status.h"
#include "tls/handshake/handshake_secrets.h"

namespace vellumark {

class TlsEngine;

/// TLS 1.3 KeyUpdate (RFC 8446 section 4.6.3), the same for both roles: once the handshake is
/// complete either side may move its own direction to the next generation of keys, and may ask
/// the other to do the same. `secrets` are those of the session in force, whose application
/// traffic secrets the update replaces. A KeyUpdate never enters the transcript.
namespace KeyUpdate {

/// The request_update values.
inline constexpr int kUpdateNotRequested = 0;
inline constexpr int kUpdateRequested = 1;

/// The peer's KeyUpdate, `body` its body: the read keys move on, and an update_requested is
/// answered by a KeyUpdate of our own at once or, while the socket holds back what we wrote, once
/// before our next application data. Before the handshake ends
/// it is unexpected_message, a body that is not one byte decode_error, and a request_update that
/// is neither value illegal_parameter; each ends the connection with 276. KeyUpdates count with
/// the records that carry nothing: past kMaxIdleRecords of them in a row, with no application data
/// between, unexpected_message ends the connection too.
Status Receive(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view body);

/// Sends a KeyUpdate, then writes under the next keys. kNotConnected unless a TLS 1.3 session
/// is established.
Status Send(TlsEngine& engine, HandshakeSecrets& secrets, bool request_update);

}  // namespace KeyUpdate
}  // namespace vellumark
