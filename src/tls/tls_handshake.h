#pragma once

#include <memory>
#include <string_view>

#include "core/status.h"

namespace vellumark {

class TlsEngine;

/// The handshake of one engine, as the record layer drives it: the first flight, every handshake
/// message once it is whole, and the peer's ChangeCipherSpec. It writes through the engine's record
/// operations and installs keys into the engine's record states.
class TlsHandshake {
 public:
  virtual ~TlsHandshake() = default;

  /// Called by StartHandshake with the engine in state 1: the client's first ClientHello; the
  /// server has nothing to send yet.
  virtual Status Start() = 0;
  /// One handshake message, header included (type, 24-bit length, body), as received.
  virtual Status HandleMessage(std::string_view message) = 0;
  /// A ChangeCipherSpec of TLS 1.0 to 1.2 arrived. Called before the engine makes the pending read
  /// state current; a failure (after its alert) refuses the record.
  virtual Status OnChangeCipherSpec() = 0;
  /// A TLS 1.3 KeyUpdate of this side (RFC 8446 section 4.6.3), asking the peer to update too
  /// when `request_update`. kNotConnected unless a TLS 1.3 session is established.
  virtual Status SendKeyUpdate(bool request_update);
  /// What the handshake takes from the peer next, as a refusal of anything else names it:
  /// "ServerHello", "Certificate or CertificateRequest", "application data or KeyUpdate".
  virtual std::string_view AwaitedMessages() const = 0;
  /// The engine closes or starts over: forget the running handshake.
  virtual void Reset() = 0;
  /// A handshake of the same role for `engine` that holds what this one keeps from handshake to
  /// handshake (the client's last session, the server's session cache) and nothing of the one
  /// running.
  virtual std::unique_ptr<TlsHandshake> CopyFor(TlsEngine& engine) const = 0;
};

/// Made by the handshake code for an engine, in the engine's role. SslClient asks for it once, at
/// the first start of its engine.
std::unique_ptr<TlsHandshake> CreateTlsHandshake(TlsEngine& engine);

}  // namespace vellumark
