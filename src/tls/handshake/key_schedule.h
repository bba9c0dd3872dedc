#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "tls/handshake/handshake_secrets.h"

namespace vellumark {

class TlsEngine;

/// The secrets of a handshake and the keys they give: the master secret and key block of TLS 1.0
/// to 1.2 (RFC 5246 sections 6.3 and 8.1, RFC 7627, RFC 5288), the key schedule of TLS 1.3 (RFC
/// 8446 section 7.1), the Finished verify data of every version, and the key log that traffic
/// analysers read (the NSS key log format). Keys are installed into the engine's record states by
/// role: the write states always hold this side's own keys.
namespace KeySchedule {

/// The master secret from the premaster secret, into `secrets`, and its "CLIENT_RANDOM" key-log
/// line. With `extended` the session hash of RFC 7627 section 4 over the transcript so far.
Status DeriveMasterSecret(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view premaster,
                          bool extended);
/// The key block of RFC 5246 section 6.3, with the export keys of RFC 2246 section 6.3 and the
/// implicit nonces of AEAD suites, keyed into the engine's pending record states.
Status DeriveKeyBlock(TlsEngine& engine, const HandshakeSecrets& secrets);
/// The verify data over the transcript as it stands: the PRF's 12 bytes (RFC 5246 section 7.4.9)
/// or, in TLS 1.3, the HMAC under the finished key of the side (RFC 8446 section 4.4.4). `own` for
/// the Finished that this side sends.
Status ComputeFinishedVerifyData(TlsEngine& engine, const HandshakeSecrets& secrets, bool own,
                                 ByteString& out);
/// Empties a secret, zeroing its bytes.
void ClearSecret(StringBase& secret);

/// Everything from the early secret to the handshake traffic keys, which are installed for both
/// directions; the master secret stays in `secrets`. `psk` is the resumption PSK, or empty.
Status DeriveHandshakeKeys(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view psk);
/// The same from the (EC)DHE secret `shared` that the caller agreed already.
Status DeriveHandshakeKeys(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view psk,
                           std::string_view shared);
/// The client's early traffic key and IV into `secrets` (RFC 8446 section 7.1, "c e traffic"
/// over the ClientHello), from the PSK that DeriveHandshakeKeys left there, and the key-log line.
/// Only a server that accepts early data derives them; they are installed by the server.
Status DeriveEarlyTrafficKeys(TlsEngine& engine, HandshakeSecrets& secrets,
                              std::string_view client_hello);
/// The application traffic keys and the exporter secret, once the server's Finished is in the
/// transcript. They are installed later, by InstallApplicationKeys.
Status DeriveApplicationKeys(TlsEngine& engine, HandshakeSecrets& secrets);
Status InstallApplicationKeys(TlsEngine& engine, const HandshakeSecrets& secrets);
/// The next generation of one direction's application traffic secret (RFC 8446 section 7.2), its
/// key and IV, installed from the next record on: this side's write state when `own`, else the
/// read state. The key log gets no line, as its format names none.
Status UpdateApplicationKeys(TlsEngine& engine, HandshakeSecrets& secrets, bool own);
/// The resumption master secret over the transcript up to the client's Finished.
Status DeriveResumptionMasterSecret(TlsEngine& engine, HandshakeSecrets& secrets);
/// The PSK of a ticket: HKDF-Expand-Label(resumption secret, "resumption", nonce).
Status TicketPsk(int cipher_suite, std::string_view resumption_secret, std::string_view nonce,
                 ByteString& psk);
/// The binder of RFC 8446 section 4.2.11.2 over `binder_transcript`: the partial ClientHello
/// without its binders, behind the message_hash and HelloRetryRequest when there was one.
Status ComputePskBinder(int cipher_suite, std::string_view psk, std::string_view binder_transcript,
                        ByteString& binder);

/// Appends "label client_random secret" as one line in one write, under a process-wide lock, to a
/// file created readable by its owner alone. Nothing happens for an empty path, and a file that
/// cannot be written loses the line without failing the handshake.
void WriteKeyLogLine(std::string_view path, std::string_view label, std::string_view client_random,
                     std::string_view secret);

}  // namespace KeySchedule
}  // namespace vellumark
