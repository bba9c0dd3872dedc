#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "certs/certificate.h"
#include "core/byte_cursor.h"
#include "core/inline_string.h"
#include "core/string_list.h"
#include "net/connection_settings.h"
#include "tls/errors.h"
#include "tls/record_state.h"
#include "tls/tls_handshake.h"
#include "tls/tls_names.h"
#include "tls/tls_owner.h"

namespace vellumark {

enum class TlsRole : int { kServer = 0, kClient = 1 };

/// Record content types, RFC 8446 section 5.1.
enum class ContentType : uint8_t {
  kChangeCipherSpec = 20,
  kAlert = 21,
  kHandshake = 22,
  kApplicationData = 23,
};

/// Alert levels and the descriptions this code sends, RFC 8446 section 6.
inline constexpr int kAlertWarning = 1;
inline constexpr int kAlertFatal = 2;
inline constexpr int kAlertCloseNotify = 0;
inline constexpr int kAlertUnexpectedMessage = 10;
inline constexpr int kAlertBadRecordMac = 20;
inline constexpr int kAlertRecordOverflow = 22;
inline constexpr int kAlertHandshakeFailure = 40;
inline constexpr int kAlertBadCertificate = 42;
inline constexpr int kAlertIllegalParameter = 47;
inline constexpr int kAlertDecodeError = 50;
inline constexpr int kAlertProtocolVersion = 70;
inline constexpr int kAlertInappropriateFallback = 86;
inline constexpr int kAlertMissingExtension = 109;
inline constexpr int kAlertUnsupportedExtension = 110;
inline constexpr int kAlertCertificateRequired = 116;

/// The engine's states.
inline constexpr int kTlsIdle = 0;
inline constexpr int kTlsHandshaking = 1;
inline constexpr int kTlsEstablished = 2;

/// Handshake phases that the record layer tests; the handshake sets the others.
inline constexpr int kPhaseClientHelloSent = 0;
inline constexpr int kPhaseAwaitClientHello = 2;
inline constexpr int kPhaseAwaitFinished = 8;
inline constexpr int kPhaseComplete = 10;
inline constexpr int kPhaseClosed = 20;
/// A TLS 1.3 server that accepted early data reads it until the client's EndOfEarlyData.
inline constexpr int kPhaseAwaitEndOfEarlyData = 32;

/// The largest fragment of a record, and of the plaintext inside a protected one (RFC 8446 section
/// 5.1, RFC 5246 section 6.2.1).
inline constexpr size_t kMaxFragment = 16384;
/// The most that a protected record may carry: TLS 1.3 adds its content type, padding and tag
/// within 256 bytes (RFC 8446 section 5.2), TLS 1.0 to 1.2 a MAC, padding and IV within 2048 (RFC
/// 5246 section 6.2.3).
inline constexpr size_t kMaxTls13Ciphertext = kMaxFragment + 256;
inline constexpr size_t kMaxCiphertext = kMaxFragment + 2048;
/// Empty records, warning alerts, dropped ChangeCipherSpecs and TLS 1.3 KeyUpdates taken in a row
/// before the peer is judged to flood us (RFC 8446 4.6.3, 5.1 and 5.4 leave the count to us).
inline constexpr int kMaxIdleRecords = 32;

/// What the engine decides for itself, beside the connection's TLS settings. A settings load
/// restores these defaults.
struct TlsEngineSettings {
  bool request_client_certificate = false;
  /// Nothing sets it: export suites are never offered nor chosen, weak groups never accepted.
  bool allow_export_suites = false;
  bool allow_resumption = true;
  int server_dh_bits = 2048;
  bool check_crl = false;
  bool check_ocsp = false;
  /// The certificate check accepts a presented certificate equal to this text.
  ByteString accepted_server_certificate;
};

/// The library's own TLS 1.0 to 1.3 for one connection, in the client or the server role. The
/// owner loads its settings before every handshake, feeds it every byte received, hands it the
/// application data to send, and closes it. This part holds the state, the input and output paths,
/// the record layer and the alerts; the handshake messages are the business of TlsHandshake.
class TlsEngine {
 public:
  TlsEngine();
  TlsEngine(const TlsEngine&) = delete;
  TlsEngine& operator=(const TlsEngine&) = delete;
  ~TlsEngine();

  /// Restores the defaults (host name, ALPN list and the own settings' cipher list and CA file
  /// paths are kept) and sets owner and role. The TLS settings are read where `tls` keeps them,
  /// borrowed until the next load; without them the engine reads its own settings.
  void LoadSettings(TlsEngineOwner* owner, TlsRole role, const TlsSettings* tls = nullptr);
  TlsEngineSettings& settings() { return settings_; }
  const TlsEngineSettings& settings() const { return settings_; }
  /// The TLS settings in force: the connection's, or the engine's own.
  const TlsSettings& tls() const { return *tls_; }
  /// The settings of an engine that no connection lends any (a server owner, a test). Their
  /// defaults differ from a connection's in that every version is enabled and no CA file is named.
  TlsSettings& own_settings() { return own_settings_; }
  TlsRole role() const { return role_; }
  bool is_client() const { return role_ == TlsRole::kClient; }

  void SetHostName(std::string_view name) { host_name_.Assign(name); }
  const ByteString& host_name() const { return host_name_; }
  /// The port of the peer, which with the host name keys the session a client resumes.
  void SetPeerPort(int port) { peer_port_ = port; }
  int peer_port() const { return peer_port_; }
  /// Of the own settings: upper-cased; empty means "*".
  void SetCipherList(std::string_view list);
  const ByteString& cipher_list() const { return tls_->enabled_cipher_suites; }
  void SetCaCertFilePaths(std::string_view paths) {
    own_settings_.ca_cert_file_paths.Assign(paths);
  }
  const ByteString& ca_cert_file_paths() const { return tls_->ca_cert_file_paths; }
  void SetAlpnProtocols(std::string_view list) { alpn_protocols_.Assign(list); }
  const ByteString& alpn_protocols() const { return alpn_protocols_; }
  void SetNegotiatedAlpn(std::string_view protocol) { negotiated_alpn_.Assign(protocol); }
  const ByteString& negotiated_alpn() const { return negotiated_alpn_; }
  Certificate& own_certificate() { return own_certificate_; }

  int state() const { return state_; }
  int phase() const { return phase_; }
  void set_phase(int phase) { phase_ = phase; }
  bool tls13() const { return tls13_; }
  void set_tls13(bool on) { tls13_ = on; }
  bool renegotiating() const { return renegotiating_; }
  void set_renegotiating(bool on) { renegotiating_ = on; }
  bool no_alerts() const { return no_alerts_; }
  void set_no_alerts(bool on) { no_alerts_ = on; }
  TlsEngineOwner* owner() const { return owner_; }

  /// Starts a handshake: state 1, then the handshake's first flight.
  Status StartHandshake();
  /// Bytes received from the socket. After a failure nothing more is read: the failure is
  /// returned again.
  Status ProcessInput(std::string_view data);
  /// Application data. kNotConnected unless established; kWouldBlock when the socket took only
  /// part, `accepted` then counting what is kept to be written first by the next call.
  Status Send(std::string_view data, size_t& accepted);
  /// Moves this side's TLS 1.3 keys to their next generation with a KeyUpdate, which asks the peer
  /// to move its own when `request_update` (RFC 8446 section 4.6.3). kNotConnected unless a TLS 1.3
  /// session is established; the peer's KeyUpdates are taken and answered without a call.
  Status SendKeyUpdate(bool request_update);
  /// Writes what the socket did not take before; kWouldBlock while it still does not.
  Status FlushPending();
  bool has_pending_output() const { return !pending_output_.empty(); }
  /// The peer asked for a KeyUpdate while the socket held back what we wrote: the one answer owed
  /// goes before the next application data.
  void OweKeyUpdate() { key_update_owed_ = true; }
  /// Ends the TLS session, with a close_notify when established.
  Status Close(Status code, bool remote_closed);
  /// Makes this engine a copy of `other` for a copied connection: its role, settings, host name,
  /// ALPN list, own certificate and the sessions it may resume. The copy starts idle with its own
  /// owner: no key of a running handshake or session in force is copied.
  void Assign(const TlsEngine& other);
  /// Whether the peer's close_notify ended this session. Without it a close of the connection may
  /// have cut what came last (RFC 8446 section 6.1).
  bool close_notify_received() const { return close_notify_received_; }

  // The owner callbacks, as the handshake calls them.

  Status FireError(Status code, std::string_view text);
  Status ReportStatus(std::string_view text);
  /// `accept` starts as status == 0; a non-zero status is passed on as "[0x<status>] <text>".
  Status ReportServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                 int status, std::string_view status_text, bool& accept);
  /// FireError, the text kept as the handshake's error while handshaking, and the owner's failure.
  Status Fail(Status code, std::string_view text);
  /// State 2; the owner reports the connection as connected.
  Status NotifyHandshakeDone();
  /// The unexpected_message alert, a status text and Fail(276) with a text that names what came
  /// and what the handshake awaited: "The server sent Certificate where ChangeCipherSpec was
  /// expected." and the alert's name.
  Status FailUnexpectedMessage(std::string_view message_name);
  /// The same for a message of the awaited type that comes out of place in its record: `why`
  /// says how, after the name of the peer ("The server's KeyUpdate does not end its record.").
  Status FailUnexpectedMessage(std::string_view message_name, std::string_view why);
  /// "server" in the client role, "client" in the server role.
  std::string_view PeerName() const { return role_ == TlsRole::kServer ? "client" : "server"; }
  /// A handshake that refuses the peer: the fatal alert, then Fail(276) with `why` and the name of
  /// the alert sent, or the alert's own failure.
  Status RefuseHandshake(int alert, std::string_view why);
  /// Called by the handshake where the message it handles changes the keys that read records:
  /// refuses the message as unexpected when more bytes follow it in its record, which the old keys
  /// protected (RFC 8446 section 5.1).
  Status RequireRecordEnd(std::string_view message_name);
  /// The message log of the handshake; never given key material.
  Status LogPacket(std::string_view title, std::optional<std::string_view> data);

  // The record layer, as the handshake writes through it.

  /// One record of `type`, protected when the write state is active. A fragment above kMaxFragment
  /// is the caller's fault (kInvalidParameter).
  Status SendRecord(ContentType type, uint16_t version, std::string_view data);
  /// Starts a handshake message: its type and a length to be filled in.
  static void BeginHandshakeMessage(int type, ByteString& message);
  /// Fills in the length, appends the message to the transcript and sends it in records of at most
  /// kMaxFragment bytes, with the version of the pending parameters.
  Status SendHandshakeMessage(ByteString& message);
  /// Nothing while no_alerts is set.
  Status SendAlert(int level, int description);
  /// A fatal alert ahead of the failure that the caller returns next. The failure is what the
  /// caller reports, so a socket that no longer takes the alert does not replace it.
  void SendAlertBeforeFailing(int description) { SendAlert(kAlertFatal, description).Ignore(); }
  /// Once: a close_notify, then phase 20.
  Status SendCloseNotify();
  /// While a flight is open, records collect and leave in one socket write at EndFlight.
  void BeginFlight();
  Status EndFlight();

  /// The version written into records and used by the MAC and the explicit-IV rule.
  uint16_t record_version() const { return record_version_; }
  void set_record_version(uint16_t version) { record_version_ = version; }
  /// The version of the handshake being negotiated, for its records and alerts.
  uint16_t pending_version() const { return pending_version_; }
  void set_pending_version(uint16_t version) { pending_version_ = version; }

  /// The states in force and those that TLS 1.0 to 1.2 switch to at ChangeCipherSpec.
  RecordState& read_state() { return read_; }
  const RecordState& read_state() const { return read_; }
  RecordState& write_state() { return write_; }
  RecordState& pending_read_state() { return pending_read_; }
  RecordState& pending_write_state() { return pending_write_; }
  /// After this side's ChangeCipherSpec: the pending write state, active, from sequence 0.
  void ActivatePendingWriteState();
  /// TLS 1.3 key changes: the state takes effect with the next record, from sequence 0.
  void InstallReadState(RecordState state);
  void InstallWriteState(RecordState state);
  /// TLS 1.3 early data (RFC 8446 section 4.2.10), server role. Accepted, it is read under the
  /// early traffic key until the EndOfEarlyData, at most `limit` bytes of it, and reaches the
  /// owner as data while the handshake still runs (phase 32): data that an attacker may have
  /// replayed, whatever guard the server kept.
  void AcceptEarlyData(size_t limit);
  /// Refused, the records that the client sent under its early traffic key cannot be opened:
  /// they are dropped, up to `limit` bytes, until the first record that opens.
  void SkipEarlyData(size_t limit) { early_data_skip_ = limit; }
  /// Whether this handshake accepted early data (a client never sends any).
  bool early_data_accepted() const { return early_data_accepted_; }
  /// Whether what the owner is given now is early data.
  bool receiving_early_data() const { return phase_ == kPhaseAwaitEndOfEarlyData; }
  /// Counts a record that carried nothing for the application, or a KeyUpdate; past
  /// kMaxIdleRecords in a row, unexpected_message ends the session with 276.
  Status CountIdleRecord();
  /// The peer's Finished has been checked: from now on a plaintext ChangeCipherSpec is refused.
  void NotePeerFinished() { peer_finished_ = true; }

  /// Every handshake message sent or received in the running handshake. The record layer appends
  /// what it sends; the handshake appends what it receives.
  ByteString& transcript() { return transcript_; }

  /// The handshake code, which the owner gives before the first start (CreateTlsHandshake).
  bool has_handshake() const { return handshake_ != nullptr; }
  void SetHandshake(std::unique_ptr<TlsHandshake> handshake) { handshake_ = std::move(handshake); }

  /// A list of numbers behind a length prefix of `length_width` bytes that counts bytes, each
  /// `item_width` bytes, added to `out` as decimal texts. Stops at the end of the input, whatever
  /// the prefix claims. The bytes read, prefix included; -1 for a width outside 1 to 4.
  static int ReadNumberList(ByteCursor& in, int length_width, int item_width, StringList& out);
  /// Entries of an identifier (`id_width` bytes, 0 for none), a length and that many bytes, behind
  /// a byte-counting prefix. An entry that the input does not hold whole ends the list.
  static int ReadEntryList(ByteCursor& in, int length_width, int id_width, int entry_length_width,
                           StringList& ids, StringList& values);

  /// The highest version for the legacy field: 0x0303, 0x0302 or 0x0301 by the enabled protocols;
  /// with none, Fail(278, "No supported protocol versions enabled") and 0.
  uint16_t GetMaxLegacyVersion();
  bool ProtocolEnabled(int version) const;

 private:
  /// Forgets what a connection's handshake learnt and how it stands: its version, early data,
  /// failure, ALPN answer and transcript.
  void ResetConnectionState();
  Status ReadInput(std::string_view data);
  Status SendToPeer(std::string_view data);
  Status WriteRaw(std::string_view bytes);
  Status WriteApplicationData(std::string_view data, size_t& accepted);
  Status ProtectRecord(std::string_view record);
  Status ProcessRecords(std::string_view input, size_t& consumed);
  /// The complete record at `offset`, or an empty one when the input ends inside it.
  Status ExtractRecord(std::string_view input, size_t offset, std::string_view& record);
  /// Keeps the bytes of an incomplete record for the next input.
  void KeepPartialInput(std::string_view rest);
  /// How many more bytes the incomplete record at the start of `held` needs: the rest of its
  /// header, then the rest of its body; 0 when it is whole.
  static size_t MissingRecordBytes(std::string_view held);
  /// An application data record: refused before the peer's keys are in force or, from a client,
  /// before its Finished, unless it is early data the server accepted, within what the ticket
  /// allows.
  Status HandleApplicationRecord(std::string_view fragment);
  Status HandleApplicationData(std::string_view fragment);
  /// The MAC of TLS (RFC 5246 section 6.2.3.1) from version 0x0301 on, else that of SSL 3.0.
  Status RecordMac(RecordState& state, std::string_view content, uint64_t sequence, uint8_t type,
                   ByteString& out);
  Status TlsMac(RecordState& state, std::string_view content, uint64_t sequence, uint8_t type,
                ByteString& out);
  Status Ssl3Mac(RecordState& state, std::string_view content, uint64_t sequence, uint8_t type,
                 ByteString& out);
  /// The MAC of what this side sends.
  Status ComputeRecordMac(std::string_view content, uint64_t sequence, uint8_t type,
                          ByteString& out);
  Status LogAeadOpening(std::string_view nonce, std::string_view additional_data,
                        std::string_view sealed);
  Status HandleRecord(std::string_view record);
  Status UnprotectRecord(std::string_view record, ByteString& out);
  Status UnprotectAead(std::string_view record, ByteString& out);
  Status UnprotectMacThenEncrypt(std::string_view record, ByteString& out);
  Status HandleHandshakeRecord(std::string_view fragment);
  Status HandleChangeCipherSpec(std::string_view fragment);
  Status HandleAlert(std::string_view fragment);
  // Refusals, with their reasons, of a message that is out of place in its record.
  Status FailMessageBeforeRecordEnd(std::string_view message_name);
  Status FailMalformedChangeCipherSpec();
  Status FailChangeCipherSpecInsideMessage();
  /// The TLS 1.3 ChangeCipherSpec of middlebox compatibility: counted as idle when it is the one
  /// byte 1 between handshake messages, else unexpected_message.
  Status DropCompatibilityChangeCipherSpec(std::string_view record);
  Status HandleSsl2Record(std::string_view record);
  Status LogRecord(std::string_view record, std::optional<std::string_view> protected_record,
                   bool outgoing);

  TlsEngineOwner* owner_ = nullptr;
  TlsRole role_ = TlsRole::kClient;
  TlsEngineSettings settings_;
  TlsSettings own_settings_;
  const TlsSettings* tls_ = &own_settings_;
  int state_ = kTlsIdle;
  int phase_ = kPhaseClientHelloSent;
  bool tls13_ = false;
  bool renegotiating_ = false;
  bool no_alerts_ = false;
  bool peer_finished_ = false;
  bool close_notify_received_ = false;
  bool key_update_owed_ = false;
  bool writing_application_data_ = false;
  bool early_data_accepted_ = false;
  /// The early data still allowed, and the bytes of refused early data that may still be dropped.
  size_t early_data_left_ = 0;
  size_t early_data_skip_ = 0;
  /// The record just unprotected was refused early data, to be dropped.
  bool early_record_dropped_ = false;
  /// Records in a row that carried nothing: empty ones, warning alerts, dropped ChangeCipherSpecs.
  int idle_records_ = 0;
  /// The first failure of the input, which ends the session: later input and sends get it again.
  Status failure_;

  // Kept across settings loads.
  ByteString host_name_;
  int peer_port_ = 0;
  ByteString alpn_protocols_;

  ByteString negotiated_alpn_;
  ByteString handshake_error_text_;
  Certificate own_certificate_;

  /// Received bytes not yet taken, from pending_offset_ on.
  ByteString pending_input_;
  size_t pending_offset_ = 0;
  /// The beginning of a handshake message that continues in the next record.
  ByteString handshake_buffer_;
  /// Whether the handshake message being handled is the last bytes of its record.
  bool message_ends_record_ = true;
  ByteString transcript_;
  /// Protected bytes that the socket did not take.
  ByteString pending_output_;
  std::optional<ByteString> flight_;
  /// Room for one record in each step, kept from record to record.
  ByteString frame_buffer_;
  ByteString seal_buffer_;
  ByteString write_buffer_;
  ByteString read_buffer_;
  ByteString decrypt_buffer_;

  uint16_t record_version_ = 0x0301;
  uint16_t pending_version_ = 0x0301;
  RecordState read_;
  RecordState write_;
  RecordState pending_read_;
  RecordState pending_write_;

  std::unique_ptr<TlsHandshake> handshake_;
};

}  // namespace vellumark
