/*
 * Turns the outcome of a key agreement into record keys, Finished values and key-log lines. Up to
 * TLS 1.2 the path is DeriveMasterSecret, then DeriveKeyBlock, which fills the engine's pending
 * states. In TLS 1.3 DeriveHandshakeKeys comes first and leaves the master secret, PSK, PRF hash
 * and finished keys in HandshakeSecrets for the later steps; DeriveApplicationKeys,
 * InstallApplicationKeys and UpdateApplicationKeys follow. Steps that hash the engine's transcript
 * take it as it stands, so the moment of the call decides the result. TicketPsk and
 * ComputePskBinder need only a suite id and their inputs.
 */
#include "tls/handshake/key_schedule.h"

#include <mutex>

#include "core/file_handle.h"
#include "crypto/provider/crypto_provider.h"
#include "tls/cipher_suite.h"
#include "tls/tls_engine.h"

namespace vellumark::KeySchedule {
namespace {

// Goes in front of every label given to ExpandLabel, so "key" is expanded as "tls13 key"; the
// labels below are therefore written without it.
constexpr std::string_view kTls13Prefix = "tls13 ";
constexpr int kAeadNonceLength = 4;

// Any PRF hash other than kPrfSha384 counts as SHA-256, here and in HashLength; the two must
// agree, or secrets would get the wrong length for their HMAC.
int HmacOf(int prf_hash) { return prf_hash == kPrfSha384 ? kHmacSha384 : kHmacSha256; }

size_t HashLength(int prf_hash) { return prf_hash == kPrfSha384 ? 48 : 32; }

// The length is the caller's choice: HashLength for secrets and finished keys, the suite's key
// length for keys, 12 for IVs.
Status ExpandLabel(int prf_hash, std::string_view secret, std::string_view label,
                   std::string_view context, size_t length, ByteString& out) {
  return CipherSuite::HkdfExpandLabel(HmacOf(prf_hash), secret, label, context,
                                      static_cast<int>(length), kTls13Prefix, out);
}

// HKDF-Extract is a single HMAC with the salt as its key and the input secret as its message (RFC
// 5869 section 2.2), so swapping the two arguments would give a different secret.
Status Extract(int prf_hash, std::string_view salt, std::string_view ikm, ByteString& out) {
  return CryptoProvider::HmacData(static_cast<CryptoAlgorithmId>(HmacOf(prf_hash)), salt, ikm, out);
}

/// A record state of the suite, keyed: the direction of `client_keys` for the client's keys.
Status KeyedState(int suite_id, std::string_view mac_key, std::string_view key, std::string_view iv,
                  RecordState& state) {
  // The state may be one the engine already holds, so it is cleared before the new suite and keys
  // go in.
  state.Reset();
  state.SetCipherSuite(suite_id);
  // An empty MAC key means that the suite has none: DeriveKeyBlock leaves it empty for AEAD
  // suites, and the TLS 1.3 callers pass "".
  if (!mac_key.empty()) VM_TRY(state.suite.SetMacKey(mac_key));
  return state.suite.SetKeys(key, iv);
}

/// The client's keys protect what a client writes and what a server reads.
RecordState& StateFor(TlsEngine& engine, bool client_keys, bool pending) {
  // Equal flags mean our own direction. On a server the client's keys give true == false, so the
  // read state; the server's keys give false == false, so the write state.
  const bool write = client_keys == engine.is_client();
  if (pending) return write ? engine.pending_write_state() : engine.pending_read_state();
  return write ? engine.write_state() : engine.read_state();
}

// A function-local static is built once, on first use, even when threads race for it. There is one
// lock for the process, whatever path a line goes to.
std::mutex& KeyLogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// The bytes are zeroed while the size is still known; after Clear there would be no length left to
// wipe.
void ClearSecret(StringBase& secret) {
  SecureZero(secret.data(), secret.size());
  secret.Clear();
}

Status DeriveMasterSecret(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view premaster,
                          bool extended) {
  WipedByteString master;
  if (secrets.version < 0x0301) {
    secrets.Prf(premaster, "", Concat(secrets.client_random, secrets.server_random), 48, master);
  } else if (extended) {
    // The session hash replaces both randoms as the seed. It has to cover the messages up to and
    // including ClientKeyExchange, so that message must be in the transcript before this call, or
    // the two sides get different master secrets.
    VM_TRY(engine.ReportStatus("Use extended master secret"));
    ByteString session_hash;
    VM_TRY(secrets.HashForPrf(engine.transcript(), session_hash));
    secrets.Prf(premaster, "extended master secret", session_hash, 48, master);
  } else {
    secrets.Prf(premaster, "master secret", Concat(secrets.client_random, secrets.server_random),
                48, master);
  }
  secrets.master_secret.Assign(master);
  WriteKeyLogLine(engine.tls().key_log_file, "CLIENT_RANDOM", secrets.client_random, master);
  return engine.ReportStatus("Master Secret Key generated");
}

// Needs the master secret in place. The client and server parts are cut from one PRF output in the
// order the standard fixes, and both sides cut alike; StateFor then decides which part reads and
// which writes.
Status DeriveKeyBlock(TlsEngine& engine, const HandshakeSecrets& secrets) {
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const bool ssl3 = secrets.version < 0x0301;
  // Server random first, the reverse of the master secret's seed.
  const ByteString seed = Concat(secrets.server_random, secrets.client_random);
  const std::string_view label = ssl3 ? "" : "key expansion";
  const size_t key_length = static_cast<size_t>(suite->key_length());
  WipedByteString block;
  ByteString client_iv, server_iv;
  // These views point into `block`, which therefore must stay unchanged until both states are
  // keyed.
  std::string_view client_mac, server_mac, client_key, server_key;
  if (suite->IsAead()) {
    // RFC 5288 section 3 gives GCM a 4-byte implicit nonce; RFC 7905 section 2 gives
    // ChaCha20-Poly1305 a 12-byte IV, which the sequence number is folded into.
    const size_t iv_length =
        suite->cipher_name() == "CHACHA20-POLY1305" ? 12 : size_t{kAeadNonceLength};
    // No MAC keys here. With a 16-byte key and a 4-byte nonce this asks for 2 * 16 + 2 * 4 = 40
    // bytes: client key at 0, server key at 16, client nonce at 32, server nonce at 36.
    secrets.Prf(secrets.master_secret, label, seed, 2 * key_length + 2 * iv_length, block);
    const std::string_view all = block;
    client_key = all.substr(0, key_length);
    server_key = all.substr(key_length, key_length);
    client_iv.Assign(all.substr(2 * key_length, iv_length));
    server_iv.Assign(all.substr(2 * key_length + iv_length, iv_length));
  } else {
    // A fixed length that covers more than is cut below: the leading bytes of the PRF output do
    // not depend on how much is asked for. HMAC-SHA1 with AES-128-CBC, for one, uses 2 * 20 + 2 *
    // 16 + 2 * 16 = 104 of the 256.
    secrets.Prf(secrets.master_secret, label, seed, 256, block);
    const std::string_view all = block;
    const size_t mac_length = suite->MacSize();
    const size_t iv_length = static_cast<size_t>(suite->GetIvLength());
    size_t at = 0;
    // Each call moves `at` on, so the order of the calls is the layout of the key block: MAC keys,
    // then keys, then IVs, the client's before the server's.
    const auto take = [&](size_t count) {
      const std::string_view part = all.substr(at, count);
      at += count;
      return part;
    };
    client_mac = take(mac_length);
    server_mac = take(mac_length);
    client_key = take(key_length);
    server_key = take(key_length);
    if (suite->IsExport()) {
      // RFC 2246 section 6.3: the final keys and the IVs come from the PRF over the randoms.
      const ByteString export_seed = Concat(secrets.client_random, secrets.server_random);
      // The keys cut from the block are only PRF secrets for an export suite; the ciphers are
      // keyed with these longer results, 8 bytes for DES and 16 for the others.
      const size_t final_length = suite->cipher_name() == "DES" ? 8 : 16;
      WipedByteString client_final, server_final;
      ByteString iv_block;
      secrets.Prf(client_key, "client write key", export_seed, final_length, client_final);
      secrets.Prf(server_key, "server write key", export_seed, final_length, server_final);
      // One output holds both IVs: with 8-byte IVs it is 16 bytes, the first 8 for the client. The
      // key block's own IV part is not used on this path.
      secrets.Prf("", "IV block", export_seed, 2 * iv_length, iv_block);
      client_iv.Assign(iv_block.view().substr(0, iv_length));
      server_iv.Assign(iv_block.view().substr(iv_length));
      VM_TRY(KeyedState(suite->id(), client_mac, client_final, client_iv,
                        StateFor(engine, true, true)));
      return KeyedState(suite->id(), server_mac, server_final, server_iv,
                        StateFor(engine, false, true));
    }
    client_iv.Assign(take(iv_length));
    server_iv.Assign(take(iv_length));
  }
  // Only the pending states are keyed, so records go on under the current ones until the engine
  // switches over.
  VM_TRY(KeyedState(suite->id(), client_mac, client_key, client_iv, StateFor(engine, true, true)));
  return KeyedState(suite->id(), server_mac, server_key, server_iv, StateFor(engine, false, true));
}

// A Finished does not cover itself, so call this before the message being made or checked is added
// to the transcript. The second Finished of a handshake does cover the first.
Status ComputeFinishedVerifyData(TlsEngine& engine, const HandshakeSecrets& secrets, bool own,
                                 ByteString& out) {
  ByteString hash;
  if (secrets.version == 0x0304) {
    VM_TRY(secrets.HashForPrf(engine.transcript(), hash));
    // Names the side that sends the Finished. A server checking the peer's has false == false, so
    // the client's key is used.
    const bool client = secrets.is_client == own;
    return CryptoProvider::HmacData(
        static_cast<CryptoAlgorithmId>(HmacOf(secrets.prf_hash)),
        client ? secrets.client_finished_key : secrets.server_finished_key, hash, out);
  }
  if (secrets.version < 0x0301) {
    // RFC 6101 section 5.6.9.
    const std::string_view sender = secrets.GetFinishedLabel(own);
    const std::string_view master = secrets.master_secret;
    // The pads are 48 bytes for MD5 and 40 for SHA-1. Each digest is nested, the inner one over
    // messages, sender, master secret and first pad; the two outer ones together give 16 + 20 = 36
    // bytes.
    const ByteString md5_pad1(48, '\x36'), md5_pad2(48, '\x5c');
    const ByteString sha_pad1(40, '\x36'), sha_pad2(40, '\x5c');
    const std::string_view messages = engine.transcript();
    const ByteString md5_inner =
        Digest::Hash(DigestAlgorithm::kMd5, {messages, sender, master, md5_pad1});
    const ByteString sha_inner =
        Digest::Hash(DigestAlgorithm::kSha1, {messages, sender, master, sha_pad1});
    out = Concat(Digest::Hash(DigestAlgorithm::kMd5, {master, md5_pad2, md5_inner}),
                 Digest::Hash(DigestAlgorithm::kSha1, {master, sha_pad2, sha_inner}));
    return Status::Ok();
  }
  VM_TRY(secrets.HashForPrf(engine.transcript(), hash));
  secrets.Prf(secrets.master_secret, secrets.GetFinishedLabel(own), hash, 12, out);
  return Status::Ok();
}

// The padded form matters: if a 256-byte prime gives a Z of 255 significant bytes, the leading
// zero has to stay, or the two sides would extract different secrets.
Status DeriveHandshakeKeys(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view psk) {
  WipedByteString shared;
  VM_TRY(secrets.key_exchange.GetPaddedSharedSecret(shared));
  return DeriveHandshakeKeys(engine, secrets, psk, shared);
}

// A chain of extracts, each salted with a "derived" expansion of the one before: PSK to early
// secret, `shared` to handshake secret, zeros to master secret. The transcript must end with the
// ServerHello when this is called.
Status DeriveHandshakeKeys(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view psk,
                           std::string_view shared) {
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  // Comes before `prf_hash` is read. DeriveEarlyTrafficKeys and DeriveApplicationKeys rely on the
  // value left here.
  secrets.SelectPrfHash();
  const int hash = secrets.prf_hash;
  const size_t length = HashLength(hash);
  const size_t key_length = static_cast<size_t>(suite->key_length());
  const std::string_view log = engine.tls().key_log_file;

  // A hash length of zeros serves three times: as the first salt, as the PSK when there is none,
  // and as the input of the last extract.
  const ByteString zeros(length, '\0');
  secrets.psk.Assign(psk.empty() ? std::string_view(zeros) : psk);
  WipedByteString early, derived, handshake_secret, client_secret, server_secret, master;
  VM_TRY(Extract(hash, zeros, secrets.psk, early));
  const ByteString empty_hash = Digest::Hash(secrets.PrfDigest(), "");
  VM_TRY(ExpandLabel(hash, early, "derived", empty_hash, length, derived));
  VM_TRY(Extract(hash, derived, shared, handshake_secret));

  ByteString transcript_hash;
  VM_TRY(secrets.HashForPrf(engine.transcript(), transcript_hash));
  VM_TRY(
      ExpandLabel(hash, handshake_secret, "c hs traffic", transcript_hash, length, client_secret));
  VM_TRY(
      ExpandLabel(hash, handshake_secret, "s hs traffic", transcript_hash, length, server_secret));
  WriteKeyLogLine(log, "CLIENT_HANDSHAKE_TRAFFIC_SECRET", secrets.client_random, client_secret);
  WriteKeyLogLine(log, "SERVER_HANDSHAKE_TRAFFIC_SECRET", secrets.client_random, server_secret);

  // The client's handshake key and IV stay in `secrets` after the return; the server's go only
  // into its record state.
  WipedByteString server_key, server_iv;
  VM_TRY(ExpandLabel(hash, client_secret, "key", "", key_length, secrets.client_handshake_key));
  VM_TRY(ExpandLabel(hash, client_secret, "iv", "", 12, secrets.client_handshake_iv));
  VM_TRY(ExpandLabel(hash, server_secret, "key", "", key_length, server_key));
  VM_TRY(ExpandLabel(hash, server_secret, "iv", "", 12, server_iv));
  VM_TRY(ExpandLabel(hash, client_secret, "finished", "", length, secrets.client_finished_key));
  VM_TRY(ExpandLabel(hash, server_secret, "finished", "", length, secrets.server_finished_key));

  VM_TRY(ExpandLabel(hash, handshake_secret, "derived", empty_hash, length, derived));
  VM_TRY(Extract(hash, derived, zeros, master));
  secrets.master_secret.Assign(master);

  // Both states are fully keyed before either is installed, so a failure up to here leaves the
  // engine on its present keys.
  RecordState client_state, server_state;
  VM_TRY(KeyedState(suite->id(), "", secrets.client_handshake_key, secrets.client_handshake_iv,
                    client_state));
  VM_TRY(KeyedState(suite->id(), "", server_key, server_iv, server_state));
  // The two choices below are opposite, so each state is moved from exactly once.
  const bool client = engine.is_client();
  engine.InstallWriteState(client ? std::move(client_state) : std::move(server_state));
  engine.InstallReadState(client ? std::move(server_state) : std::move(client_state));
  return Status::Ok();
}

// Call after DeriveHandshakeKeys, which stores the PSK and the PRF hash but not the early secret;
// that is extracted again here.
Status DeriveEarlyTrafficKeys(TlsEngine& engine, HandshakeSecrets& secrets,
                              std::string_view client_hello) {
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const int hash = secrets.prf_hash;
  const size_t length = HashLength(hash);
  const ByteString zeros(length, '\0');
  WipedByteString early, client_secret;
  VM_TRY(Extract(hash, zeros, secrets.psk, early));
  // Hashes the given ClientHello rather than the engine's transcript, which has moved on to later
  // messages by the time the handshake keys exist.
  const ByteString hello_hash = Digest::Hash(secrets.PrfDigest(), client_hello);
  VM_TRY(ExpandLabel(hash, early, "c e traffic", hello_hash, length, client_secret));
  WriteKeyLogLine(engine.tls().key_log_file, "CLIENT_EARLY_TRAFFIC_SECRET", secrets.client_random,
                  client_secret);
  VM_TRY(ExpandLabel(hash, client_secret, "key", "", static_cast<size_t>(suite->key_length()),
                     secrets.early_traffic_key));
  return ExpandLabel(hash, client_secret, "iv", "", 12, secrets.early_traffic_iv);
}

// Expands the master secret left by DeriveHandshakeKeys. The transcript must stop at the server's
// Finished: with the client's Finished added, the secrets would no longer match the peer's.
// Nothing is installed, because the client's Finished still travels under the handshake keys.
Status DeriveApplicationKeys(TlsEngine& engine, HandshakeSecrets& secrets) {
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const int hash = secrets.prf_hash;
  const size_t length = HashLength(hash);
  const size_t key_length = static_cast<size_t>(suite->key_length());
  const std::string_view log = engine.tls().key_log_file;
  ByteString transcript_hash;
  VM_TRY(secrets.HashForPrf(engine.transcript(), transcript_hash));
  WipedByteString client_secret, server_secret;
  VM_TRY(ExpandLabel(hash, secrets.master_secret, "c ap traffic", transcript_hash, length,
                     client_secret));
  VM_TRY(ExpandLabel(hash, secrets.master_secret, "s ap traffic", transcript_hash, length,
                     server_secret));
  VM_TRY(ExpandLabel(hash, secrets.master_secret, "exp master", transcript_hash, length,
                     secrets.exporter_master_secret));
  WriteKeyLogLine(log, "CLIENT_TRAFFIC_SECRET_0", secrets.client_random, client_secret);
  WriteKeyLogLine(log, "SERVER_TRAFFIC_SECRET_0", secrets.client_random, server_secret);
  WriteKeyLogLine(log, "EXPORTER_SECRET", secrets.client_random, secrets.exporter_master_secret);
  VM_TRY(ExpandLabel(hash, client_secret, "key", "", key_length, secrets.client_application_key));
  VM_TRY(ExpandLabel(hash, client_secret, "iv", "", 12, secrets.client_application_iv));
  VM_TRY(ExpandLabel(hash, server_secret, "key", "", key_length, secrets.server_application_key));
  VM_TRY(ExpandLabel(hash, server_secret, "iv", "", 12, secrets.server_application_iv));
  // Kept beside the keys because UpdateApplicationKeys derives the next generation from the
  // secret, not from the key.
  secrets.client_application_secret.Assign(client_secret);
  secrets.server_application_secret.Assign(server_secret);
  return Status::Ok();
}

Status UpdateApplicationKeys(TlsEngine& engine, HandshakeSecrets& secrets, bool own) {
  const CipherSuite* suite = CipherSuite::FindById(secrets.cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const int hash = secrets.prf_hash;
  // Our own direction on a client and the peer's on a server both mean the client's secret: a
  // server that receives an update has own false and is_client false, so true.
  const bool client_side = own == engine.is_client();
  WipedByteString& secret =
      client_side ? secrets.client_application_secret : secrets.server_application_secret;
  // Empty until DeriveApplicationKeys has run, so there is no generation to move on from.
  if (secret.empty()) return error::kNotConnected;
  // RFC 8446 section 7.2: the next generation replaces the secret, so that one taken later does
  // not open what was sent before the update.
  WipedByteString next, key, iv;
  VM_TRY(ExpandLabel(hash, secret, "traffic upd", "", HashLength(hash), next));
  VM_TRY(ExpandLabel(hash, next, "key", "", static_cast<size_t>(suite->key_length()), key));
  VM_TRY(ExpandLabel(hash, next, "iv", "", 12, iv));
  RecordState state;
  // The last step that can fail. The stored secret, key and IV change only after it, so an error
  // leaves the old generation whole.
  VM_TRY(KeyedState(secrets.cipher_suite, "", key, iv, state));
  ClearSecret(secret);
  secret.Assign(next);
  (client_side ? secrets.client_application_key : secrets.server_application_key).Assign(key);
  (client_side ? secrets.client_application_iv : secrets.server_application_iv).Assign(iv);
  // Just one direction changes. For our own, the KeyUpdate message must already have been sealed
  // under the old keys, as KeyUpdate::Send does before calling this.
  if (own) {
    engine.InstallWriteState(std::move(state));
  } else {
    engine.InstallReadState(std::move(state));
  }
  return Status::Ok();
}

// Switches both directions together, so it belongs after the client's Finished has been sent or
// read under the handshake keys. DeriveApplicationKeys must have filled the keys and IVs.
Status InstallApplicationKeys(TlsEngine& engine, const HandshakeSecrets& secrets) {
  RecordState client_state, server_state;
  VM_TRY(KeyedState(secrets.cipher_suite, "", secrets.client_application_key,
                    secrets.client_application_iv, client_state));
  VM_TRY(KeyedState(secrets.cipher_suite, "", secrets.server_application_key,
                    secrets.server_application_iv, server_state));
  const bool client = engine.is_client();
  engine.InstallWriteState(client ? std::move(client_state) : std::move(server_state));
  engine.InstallReadState(client ? std::move(server_state) : std::move(client_state));
  return Status::Ok();
}

// Uses the same master secret as the application keys but a later transcript. Without the client's
// Finished in it, the PSKs of later tickets would not match the peer's.
Status DeriveResumptionMasterSecret(TlsEngine& engine, HandshakeSecrets& secrets) {
  ByteString transcript_hash;
  VM_TRY(secrets.HashForPrf(engine.transcript(), transcript_hash));
  return ExpandLabel(secrets.prf_hash, secrets.master_secret, "res master", transcript_hash,
                     HashLength(secrets.prf_hash), secrets.resumption_master_secret);
}

// The nonce sets apart the PSKs of several tickets that share one resumption secret. The hash
// comes from the suite id alone, giving 48 bytes for a SHA-384 suite and 32 otherwise.
Status TicketPsk(int cipher_suite, std::string_view resumption_secret, std::string_view nonce,
                 ByteString& psk) {
  const CipherSuite* suite = CipherSuite::FindById(cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const int hash = suite->prf_hash();
  return ExpandLabel(hash, resumption_secret, "resumption", nonce, HashLength(hash), psk);
}

// Built like a TLS 1.3 Finished: a finished key expanded from the binder key, then an HMAC over
// the transcript hash. `cipher_suite` must be the one the PSK belongs to, since its hash runs
// through every step.
Status ComputePskBinder(int cipher_suite, std::string_view psk, std::string_view binder_transcript,
                        ByteString& binder) {
  const CipherSuite* suite = CipherSuite::FindById(cipher_suite);
  if (!suite) return error::kTlsUnsupported;
  const int hash = suite->prf_hash();
  const size_t length = HashLength(hash);
  const DigestAlgorithm digest =
      hash == kPrfSha384 ? DigestAlgorithm::kSha384 : DigestAlgorithm::kSha256;
  const ByteString zeros(length, '\0');
  WipedByteString early, binder_key, finished_key;
  VM_TRY(Extract(hash, zeros, psk, early));
  // This label is for resumption PSKs; RFC 8446 gives external ones "ext binder", so a binder made
  // here would not verify for them.
  VM_TRY(ExpandLabel(hash, early, "res binder", Digest::Hash(digest, ""), length, binder_key));
  VM_TRY(ExpandLabel(hash, binder_key, "finished", "", length, finished_key));
  return CryptoProvider::HmacData(static_cast<CryptoAlgorithmId>(HmacOf(hash)), finished_key,
                                  Digest::Hash(digest, binder_transcript), binder);
}

void WriteKeyLogLine(std::string_view path, std::string_view label, std::string_view client_random,
                     std::string_view secret) {
  if (path.empty()) return;
  // Holds the secret in hex, two digits a byte, so a 48-byte master secret adds 96 characters;
  // hence the same string type as the secrets themselves.
  WipedByteString line;
  line.Append(label);
  line.AppendChar(' ');
  line.AppendHex(client_random);
  line.AppendChar(' ');
  line.AppendHex(secret);
  line.AppendChar('\n');
  // Engines on several threads may name one file: the lock keeps each line whole, and the file
  // holds secrets, so only its owner may read it.
  const std::lock_guard guard(KeyLogLock());
  FileHandle file;
  // Nor may a link, a FIFO or another user's file at the name take them.
  if (!file.OpenLog(path, FileAccess::kOwnerOnly).ok()) return;
  file.Write(line).Ignore();
}

}  // namespace vellumark::KeySchedule
