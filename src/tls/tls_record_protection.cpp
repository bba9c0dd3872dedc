// The protection of records: MAC-then-encrypt with CBC or RC4 (RFC 5246 section 6.2.3), AEAD for
// TLS 1.2 (RFC 5288) and TLS 1.3 (RFC 8446 section 5.2), and the record MACs.

#include <algorithm>

#include "core/bytes.h"
#include "crypto/hash/digest.h"
#include "crypto/random/random_source.h"
#include "tls/record_bytes.h"
#include "tls/tls_engine.h"

namespace vellumark {

using record_bytes::AppendUInt16;
using record_bytes::AppendUInt64;
using record_bytes::HasExplicitIv;
using record_bytes::kExplicitNonceSize;
using record_bytes::kHeaderSize;
using record_bytes::kTagSize;
using record_bytes::MakeTls13Nonce;
using record_bytes::ReadUInt16;

// Turns one plaintext record, header included, into a protected one and sends it. The caller must
// pass at least the header bytes, since type and version are read from it unchecked. Three paths
// fill the body: TLS 1.2 AEAD, TLS 1.3 AEAD, and MAC-then-encrypt. The output is built in
// write_buffer_ with a zero length, which is patched once the sealed size is known.
Status TlsEngine::ProtectRecord(std::string_view record) {
  const auto type = static_cast<uint8_t>(record[0]);
  const uint16_t version = static_cast<uint16_t>(ReadUInt16(record, 1));
  const std::string_view fragment = record.substr(kHeaderSize);
  CipherSuite& suite = write_.suite;
  // The number is used up even if a later step fails, so no two records share one under the same
  // write state. The AEAD nonces below are derived from it, and repeating a nonce under one key
  // breaks GCM.
  const uint64_t sequence = write_.sequence++;

  ByteString& out = write_buffer_;
  out.Resize(0);  // keeps its room for the next record
  out.Reserve(kHeaderSize + fragment.size() + 96);
  // TLS 1.3 shows every protected record as application data (23); the real type travels encrypted
  // inside.
  out.AppendChar(static_cast<char>(tls13_ ? 23 : type));
  AppendUInt16(out, version);
  AppendUInt16(out, 0);

  if (suite.IsAead() && !tls13_) {
    // RFC 5288 section 3: the explicit nonce is the sequence number.
    ByteString nonce(suite.iv().view().substr(0, 4));
    // Four bytes of fixed IV and eight of sequence number make the 12-byte nonce.
    AppendUInt64(nonce, sequence);
    ByteString additional;
    AppendUInt64(additional, sequence);
    additional.AppendChar(static_cast<char>(type));
    AppendUInt16(additional, version);
    // The authenticated length is that of the plaintext, not of the sealed data, so the receiver
    // has to subtract the explicit nonce and the tag to get the same value.
    AppendUInt16(additional, fragment.size());
    // The last eight nonce bytes go out in clear ahead of the ciphertext, as the receiver reads
    // them from there.
    out.Append(nonce.view().substr(4));
    VM_TRY(LogPacket("AEAD plainText", fragment));
    VM_TRY(LogPacket("AEAD encrypt Nonce", nonce.view()));
    VM_TRY(LogPacket("AEAD encrypt additional_data", additional.view()));
    suite.SetAeadParameters(nonce, additional);
    const size_t sealed_at = out.size();
    VM_TRY(suite.Encrypt(fragment, out));
    VM_TRY(LogPacket("AEAD encrypted data+tag", out.view().substr(sealed_at)));
  } else if (suite.IsAead()) {
    ByteString& inner = seal_buffer_;
    inner.Assign(fragment);
    // The real type follows the content, and no zero padding is added after it.
    inner.AppendChar(static_cast<char>(type));
    const ByteString nonce = MakeTls13Nonce(suite.iv(), sequence);
    ByteString additional;
    additional.AppendChar(23);
    AppendUInt16(additional, version);
    // This must equal the length finally written to the header, because the receiver authenticates
    // the header bytes as they arrive. Encryption is therefore expected to add exactly kTagSize
    // bytes.
    AppendUInt16(additional, inner.size() + kTagSize);
    VM_TRY(LogPacket("AEAD plainText", fragment));
    VM_TRY(LogPacket("AEAD plainTextWithPadding", inner.view()));
    VM_TRY(LogPacket("AEAD encrypt Nonce", nonce.view()));
    VM_TRY(LogPacket("AEAD encrypt additional_data", additional.view()));
    suite.SetAeadParameters(nonce, additional);
    const size_t sealed_at = out.size();
    VM_TRY(suite.Encrypt(inner, out));
    VM_TRY(LogPacket("AEAD encrypted data+tag", out.view().substr(sealed_at)));
  } else {
    ByteString& buffer = seal_buffer_;
    buffer.Clear();
    // A stream cipher leaves block at 0, which switches off both the explicit IV and the padding.
    const size_t block = suite.IsBlockCipher() ? static_cast<size_t>(suite.GetIvLength()) : 0;
    buffer.Reserve(fragment.size() + 2 * block + 64);
    if (block > 0 && HasExplicitIv(record_version_)) {
      // RFC 5246 section 6.2.3.2: the IV must be unpredictable, so it is wholly random.
      VM_TRY(RandomSource::Shared().Fill(buffer.Extend(block)));
    }
    buffer.Append(fragment);
    ByteString mac;
    // The MAC covers the fragment alone; the explicit IV already in the buffer and the padding
    // still to come stay outside it.
    VM_TRY(ComputeRecordMac(fragment, sequence, type, mac));
    buffer.Append(mac);
    if (block > 0) {
      // The extra 1 is the padding length byte. With 16-byte blocks, an IV of 16, a fragment of
      // 100 and a MAC of 20 make 136; 137 % 16 is 9, so padding is 7 and eight bytes of value 7
      // bring the total to 144. The outer modulo turns a full block into 0, leaving just the
      // length byte.
      const size_t padding = (block - (buffer.size() + 1) % block) % block;
      buffer.AppendRepeated(padding + 1, static_cast<char>(padding));
    }
    VM_TRY(suite.Encrypt(buffer, out));
  }
  const size_t length = out.size() - kHeaderSize;
  // The length is big-endian: 300 becomes 0x01, 0x2C.
  out[3] = static_cast<char>((length >> 8) & 0xFF);
  out[4] = static_cast<char>(length & 0xFF);
  VM_TRY(WriteRaw(out));
  if (tls_->log_packets) return LogRecord(record, out.view(), true);
  return Status::Ok();
}

Status TlsEngine::RecordMac(RecordState& state, std::string_view content, uint64_t sequence,
                            uint8_t type, ByteString& out) {
  if (record_version_ >= 0x0301) return TlsMac(state, content, sequence, type, out);
  return Ssl3Mac(state, content, sequence, type, out);
}

Status TlsEngine::TlsMac(RecordState& state, std::string_view content, uint64_t sequence,
                         uint8_t type, ByteString& out) {
  // The version that goes into the MAC is the negotiated one, not the one in the record's header.
  out = state.suite.RecordMac(sequence, type, record_version_, content);
  return Status::Ok();
}

// Builds the nested SSL 3.0 hash, which predates HMAC. Its header holds sequence, type and length
// but no version, so the version parameter of TlsMac has no counterpart here. Any MAC algorithm
// other than kHmacMd5 is treated as SHA-1.
Status TlsEngine::Ssl3Mac(RecordState& state, std::string_view content, uint64_t sequence,
                          uint8_t type, ByteString& out) {
  // RFC 6101 section 5.2.3.1: hash(secret + pad_2 + hash(secret + pad_1 + seq + type + length +
  // content)).
  const DigestAlgorithm hash =
      state.suite.mac_algorithm() == kHmacMd5 ? DigestAlgorithm::kMd5 : DigestAlgorithm::kSha1;
  ByteString pad1;
  ByteString pad2;
  state.suite.Ssl3Pad1(pad1);
  state.suite.Ssl3Pad2(pad2);
  ByteString header;
  AppendUInt64(header, sequence);
  header.AppendChar(static_cast<char>(type));
  AppendUInt16(header, content.size());
  Digest inner(hash);
  inner.Update(state.suite.mac_key());
  inner.Update(pad1);
  inner.Update(header);
  inner.Update(content);
  const ByteString inner_hash = inner.Final();
  Digest outer(hash);
  outer.Update(state.suite.mac_key());
  outer.Update(pad2);
  outer.Update(inner_hash);
  out = outer.Final();
  return Status::Ok();
}

// Binds the MAC to the write state; the receiving side calls RecordMac with read_ instead.
Status TlsEngine::ComputeRecordMac(std::string_view content, uint64_t sequence, uint8_t type,
                                   ByteString& out) {
  return RecordMac(write_, content, sequence, type, out);
}

Status TlsEngine::UnprotectRecord(std::string_view record, ByteString& out) {
  if (read_.suite.IsAead()) return UnprotectAead(record, out);
  return UnprotectMacThenEncrypt(record, out);
}

// Opens an AEAD record into out as a plaintext record with a rebuilt header. An Ok result does not
// always mean there is content: a skipped early data record also returns Ok, with
// early_record_dropped_ set.
Status TlsEngine::UnprotectAead(std::string_view record, ByteString& out) {
  const auto type = static_cast<uint8_t>(record[0]);
  const uint16_t version = static_cast<uint16_t>(ReadUInt16(record, 1));
  const std::string_view fragment = record.substr(kHeaderSize);
  CipherSuite& suite = read_.suite;
  // TLS 1.3 needs at least the inner type byte besides the tag, while a TLS 1.2 record may carry
  // empty content. The subtractions of these sizes further down rely on this check to avoid
  // wrapping.
  const size_t minimum = tls13_ ? kTagSize + 1 : kExplicitNonceSize + kTagSize;
  if (fragment.size() < minimum) {
    SendAlertBeforeFailing(kAlertDecodeError);
    return Fail(error::kTlsVerification, "AEAD encrypted packet is too short.");
  }
  const uint64_t sequence = read_.sequence++;
  out.Resize(0);  // keeps its room for the next record
  out.Reserve(record.size());
  out.AppendChar(static_cast<char>(type));
  AppendUInt16(out, version);
  AppendUInt16(out, 0);

  Status opened;
  if (!tls13_) {
    ByteString nonce(suite.iv().view().substr(0, 4));
    // The explicit part is taken from the wire rather than from our counter, so a peer may form it
    // in its own way. The order of records is still enforced, since our sequence number is in the
    // additional data.
    nonce.Append(fragment.substr(0, kExplicitNonceSize));
    ByteString additional;
    AppendUInt64(additional, sequence);
    additional.AppendChar(static_cast<char>(type));
    AppendUInt16(additional, version);
    AppendUInt16(additional, fragment.size() - kExplicitNonceSize - kTagSize);
    VM_TRY(LogAeadOpening(nonce, additional, fragment.substr(kExplicitNonceSize)));
    suite.SetAeadParameters(nonce, additional);
    opened = suite.Decrypt(fragment.substr(kExplicitNonceSize), out);
  } else {
    const ByteString nonce = MakeTls13Nonce(suite.iv(), sequence);
    VM_TRY(LogAeadOpening(nonce, record.substr(0, kHeaderSize), fragment));
    // The received header itself is the additional data, so changing its type, version or length
    // makes decryption fail.
    suite.SetAeadParameters(nonce, record.substr(0, kHeaderSize));
    opened = suite.Decrypt(fragment, out);
  }
  if (!opened.ok()) {
    // A server that refused the client's early data cannot open it, and drops it unread (RFC 8446
    // section 4.2.10), as if it had never come: the sequence number stays. An empty record costs
    // a byte too, so that a flood of them ends.
    const size_t content = std::max<size_t>(fragment.size() - kTagSize - 1, 1);
    if (tls13_ && type == 23 && content <= early_data_skip_) {
      // With a 16-byte tag, a fragment of 117 bytes costs 100 of the allowance and one of 17 costs
      // 1. Once the allowance cannot cover a record, the failure becomes fatal.
      early_data_skip_ -= content;
      // The peer's first readable record is numbered as if the dropped ones were never sent, so
      // keeping the increment would give it the wrong nonce.
      read_.sequence = sequence;
      early_record_dropped_ = true;
      return Status::Ok();
    }
    SendAlertBeforeFailing(kAlertBadRecordMac);
    ReportStatus("AEAD decrypt failed.").Ignore();
    return opened;
  }
  // The first record that opens ends the early data that was refused.
  early_data_skip_ = 0;
  VM_TRY(LogPacket("PlainText from Decrypted", out.view().substr(kHeaderSize)));
  if (!tls13_) VM_TRY(LogPacket("AEAD decrypted plaintext", out.view().substr(kHeaderSize)));
  // RFC 8446 section 5.4: the inner plaintext, padding included, holds at most 2^14 + 1 bytes;
  // RFC 5246 section 6.2.1: the plaintext at most 2^14.
  if (out.size() - kHeaderSize > kMaxFragment + (tls13_ ? 1 : 0)) {
    SendAlertBeforeFailing(kAlertRecordOverflow);
    return Fail(error::kTlsProtocol, "The peer sent a record that is too long.");
  }
  if (tls13_) {
    // The inner plaintext: content, its real type, then any zeros of padding.
    size_t end = out.size();
    while (end > kHeaderSize && out[end - 1] == 0) --end;
    // Content "ok" followed by 22, 0, 0 yields type 22 and the two content bytes. If every byte is
    // zero, the scan stops at the header and leaves type 0 with empty content.
    uint8_t real_type = 0;
    if (end > kHeaderSize) real_type = static_cast<uint8_t>(out[--end]);
    out.Resize(end);
    // Replaces the outer 23, so callers see the same record layout as for older versions.
    out[0] = static_cast<char>(real_type);
    VM_TRY(LogPacket(Concat("Data realContentType:", static_cast<int>(real_type)), std::nullopt));
  }
  const size_t length = out.size() - kHeaderSize;
  out[3] = static_cast<char>((length >> 8) & 0xFF);
  out[4] = static_cast<char>(length & 0xFF);
  return Status::Ok();
}

// Decrypts the whole fragment, then finds the content by working back from the last byte: padding,
// then MAC, then content. Nothing is written to out until padding, MAC and size have all been
// accepted.
Status TlsEngine::UnprotectMacThenEncrypt(std::string_view record, ByteString& out) {
  const auto type = static_cast<uint8_t>(record[0]);
  const uint16_t version = static_cast<uint16_t>(ReadUInt16(record, 1));
  const std::string_view fragment = record.substr(kHeaderSize);
  CipherSuite& suite = read_.suite;
  const bool block_cipher = suite.IsBlockCipher();
  const size_t block = block_cipher ? static_cast<size_t>(suite.GetIvLength()) : 0;
  const size_t mac_size = suite.MacSize();
  const size_t explicit_iv = block_cipher && HasExplicitIv(record_version_) ? block : 0;
  const uint64_t sequence = read_.sequence++;

  auto refuse_mac = [this] {
    SendAlertBeforeFailing(kAlertBadRecordMac);
    return Fail(error::kTlsVerification, "Invalid MAC found in encrypted packet");
  };
  // Sends the same alert as refuse_mac; only the local error text differs.
  auto refuse_padding = [this] {
    SendAlertBeforeFailing(kAlertBadRecordMac);
    return Fail(error::kTlsVerification, "Invalid padding found in encrypted packet");
  };
  // Too short for its IV, MAC and one padding byte, or not whole blocks: refused before any MAC.
  if (fragment.size() < explicit_iv + mac_size + (block_cipher ? 1 : 0) ||
      (block_cipher && fragment.size() % block != 0)) {
    return refuse_mac();
  }
  ByteString& decrypted = decrypt_buffer_;
  decrypted.Clear();
  decrypted.Reserve(fragment.size());
  VM_TRY(LogPacket("++++++Encrypted++++", fragment));
  // The offsets below are counted from the decrypted size, so it has to match the input exactly.
  // An explicit IV is decrypted along with the rest, and its block is skipped later.
  if (!suite.Decrypt(fragment, decrypted).ok() || decrypted.size() != fragment.size()) {
    return refuse_mac();
  }
  VM_TRY(LogPacket("++++++PlainText++++", decrypted.view()));
  size_t padding = 0;
  if (block_cipher) {
    padding = static_cast<uint8_t>(decrypted[decrypted.size() - 1]);
    // The padding and its length byte must fit in the data; this also keeps the index in the
    // comparison loop from going below zero.
    if (padding >= decrypted.size()) return refuse_padding();
  }
  // For 144 decrypted bytes with a 16-byte IV, a 20-byte MAC and padding 7, the overhead is 44 and
  // the content 100 bytes.
  const size_t overhead = explicit_iv + mac_size + (block_cipher ? padding + 1 : 0);
  // Without this check a large padding value would make the unsigned subtraction below wrap.
  if (overhead > decrypted.size()) return refuse_mac();
  const size_t content_size = decrypted.size() - overhead;
  const std::string_view content = decrypted.view().substr(explicit_iv, content_size);
  ByteString expected;
  VM_TRY(RecordMac(read_, content, sequence, type, expected));

  uint8_t padding_differs = 0;
  for (size_t i = 0; i < padding; ++i) {
    // Differences are gathered with OR instead of stopping at the first, so the loop's length does
    // not depend on where a wrong byte sits.
    padding_differs |=
        static_cast<uint8_t>(decrypted[decrypted.size() - 2 - i]) ^ static_cast<uint8_t>(padding);
  }
  if (padding_differs != 0) return refuse_padding();
  // The comparison takes the same time wherever the first wrong byte is, so timing does not help
  // to guess a MAC byte by byte.
  if (!ConstantTimeEquals(expected,
                          decrypted.view().substr(explicit_iv + content_size, mac_size))) {
    return refuse_mac();
  }
  // RFC 5246 section 6.2.1: the plaintext of a record holds at most 2^14 bytes.
  if (content_size > kMaxFragment) {
    SendAlertBeforeFailing(kAlertRecordOverflow);
    return Fail(error::kTlsProtocol, "The peer sent a record that is too long.");
  }
  out.Resize(0);  // keeps its room for the next record
  out.Reserve(kHeaderSize + content_size);
  out.AppendChar(static_cast<char>(type));
  AppendUInt16(out, version);
  AppendUInt16(out, content_size);
  out.Append(content);
  return Status::Ok();
}

// Logs the inputs of an AEAD decryption before it runs, so they are on record even if it fails.
// The sealed data must hold at least kTagSize bytes, which the minimum size check in UnprotectAead
// ensures.
Status TlsEngine::LogAeadOpening(std::string_view nonce, std::string_view additional_data,
                                 std::string_view sealed) {
  if (!tls_->log_packets) return Status::Ok();
  VM_TRY(LogPacket("AEAD decrypt Nonce", nonce));
  VM_TRY(LogPacket("AEAD decrypt additional_data", additional_data));
  VM_TRY(LogPacket("AEAD decrypt tag", sealed.substr(sealed.size() - kTagSize)));
  return LogPacket("AEAD encrypted data", sealed.substr(0, sealed.size() - kTagSize));
}

}  // namespace vellumark
