// The per-message tokens of RFC 4121 section 4.2: MIC and Wrap, whole or in blocks.

#include <algorithm>
#include <optional>

#include "auth/errors.h"
#include "auth/kerberos/encryption_types.h"
#include "auth/kerberos/kerberos_client.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kBlock = 16;
// RFC 4121 section 2: the key usages of the tokens.
constexpr int kUsageAcceptorSeal = 22;
constexpr int kUsageAcceptorSign = 23;
constexpr int kUsageInitiatorSeal = 24;
constexpr int kUsageInitiatorSign = 25;
// RFC 4121 section 4.2.2: the flags of a token.
constexpr uint8_t kSentByAcceptor = 0x01;
constexpr uint8_t kSealed = 0x02;
constexpr uint8_t kAcceptorSubkey = 0x04;

uint8_t Flags(std::string_view token) { return static_cast<uint8_t>(token[2]); }

Status MicError(ConfigurableObject& errors, std::string_view text) {
  return errors.SetError(error::kIntegrityCheck, text);
}

/// The checks of a received MIC token's header, in the order of RFC 4121 section 4.2.6.1.
Status CheckMicHeader(std::string_view token, ConfigurableObject& errors) {
  if (token.size() < kHeaderSize) return MicError(errors, "Invalid MIC token: too short");
  if (token.substr(0, 2) != std::string_view("\x04\x04", 2)) {
    return MicError(errors, "Invalid MIC token id");
  }
  if (Flags(token) & kSealed) return MicError(errors, "Invalid MIC token");
  if (token.substr(3, 5) != "\xFF\xFF\xFF\xFF\xFF") {
    return MicError(errors, "Invalid MIC token filler");
  }
  return Status::Ok();
}

/// The same for a Wrap token (RFC 4121 section 4.2.6.2), which this side only takes sealed,
/// without filler or rotation.
Status CheckWrapHeader(std::string_view token, ConfigurableObject& errors) {
  if (token.size() < kHeaderSize) return MicError(errors, "Invalid Wrap token: too short");
  if (token.substr(0, 2) != std::string_view("\x05\x04", 2)) {
    return MicError(errors, "Invalid Wrap token id");
  }
  if (!(Flags(token) & kSealed)) return MicError(errors, "Invalid Wrap token: not sealed");
  if (static_cast<uint8_t>(token[3]) != 0xFF) return MicError(errors, "Invalid Wrap token Filler");
  if (token.substr(4, 2) != std::string_view("\0\0", 2)) {
    return MicError(errors, "Wrap token with non-zero EC field is not supported");
  }
  if (token.substr(6, 2) != std::string_view("\0\0", 2)) {
    return MicError(errors, "Wrap token with non-zero RCC field is not supported");
  }
  return Status::Ok();
}

/// How many bytes of DES padding end `plaintext`, whose unpadded part ends with `header`. The
/// des-cbc-md5 type keeps its padding in the plaintext (RFC 3961 section 6.2.1): bytes of the pad
/// length after an unaligned message, or eight zero bytes after an aligned one; peers that pad with
/// zeros alone are read too. The shortest pad that leaves the header at the end wins.
std::optional<size_t> DesPadLength(std::string_view plaintext, std::string_view header) {
  for (size_t pad = 0; pad <= 8 && pad + header.size() <= plaintext.size(); ++pad) {
    const std::string_view tail = plaintext.substr(plaintext.size() - pad);
    const bool pad_bytes = std::all_of(tail.begin(), tail.end(), [&](char c) {
      return c == '\0' || static_cast<size_t>(static_cast<uint8_t>(c)) == pad;
    });
    if (pad_bytes && plaintext.substr(0, plaintext.size() - pad).ends_with(header)) return pad;
  }
  return std::nullopt;
}

int ReceivedMicUsage(std::string_view token) {
  return (Flags(token) & kSentByAcceptor) ? kUsageAcceptorSign : kUsageInitiatorSign;
}

int ReceivedSealUsage(std::string_view token) {
  return (Flags(token) & kSentByAcceptor) ? kUsageAcceptorSeal : kUsageInitiatorSeal;
}

Status NotAes(ConfigurableObject& errors) {
  return errors.SetError(error::kEtypeNotOffered, "Not supported");
}

/// The checksums of des-cbc-md5 (CRC-32) and rc4-hmac (MD5) take no key: anyone could make a MIC
/// of them, so they prove nothing and none is made or accepted.
bool IsKeyed(int checksum_type) { return checksum_type != 1 && checksum_type != 7; }

Status StartMac(GssMicState& state, std::string_view mac_key,
                const KerberosCrypto::AesMacProfile& profile) {
  state.mac = std::make_unique<Hmac>(profile.hmac, mac_key);
  return Status::Ok();
}

ByteString FinishMac(GssMicState& state, const KerberosCrypto::AesMacProfile& profile) {
  ByteString mac = state.mac->Final();
  mac.Resize(profile.mac_size);
  return mac;
}

}  // namespace

void GssMicState::Init(int new_etype, int new_key_usage, std::string_view new_key) {
  started = true;
  etype = new_etype;
  key_usage = new_key_usage;
  key.Assign(new_key);
  mac.reset();
  pending.Clear();
}

void GssWrapState::Init(int new_etype, int new_key_usage, std::string_view new_key) {
  GssMicState::Init(new_etype, new_key_usage, new_key);
  cipher.reset();
  phase = 0;
  confounder_left = kBlock;
  input.Clear();
  output.Clear();
}

std::string_view KerberosClient::GssKey() const {
  return acceptor_subkey_.empty() ? context_key_.view() : acceptor_subkey_.view();
}

void KerberosClient::BuildTokenHeader(bool wrap, ByteString& header) {
  uint8_t flags = is_initiator_ ? 0 : kSentByAcceptor;
  if (wrap) flags |= kSealed;
  if (!acceptor_subkey_.empty()) flags |= kAcceptorSubkey;
  header.Assign(wrap ? std::string_view("\x05\x04", 2) : std::string_view("\x04\x04", 2));
  header.AppendChar(static_cast<char>(flags));
  if (wrap) {
    header.Append(std::string_view("\xFF\0\0\0\0", 5));  // Filler, EC and RRC.
  } else {
    header.Append("\xFF\xFF\xFF\xFF\xFF");
  }
  // SND_SEQ: the 32-bit number widened as a signed value.
  const int64_t sequence = OwnSequenceNumber();
  for (int shift = 56; shift >= 0; shift -= 8) {
    header.AppendChar(static_cast<char>(static_cast<uint64_t>(sequence) >> shift));
  }
}

Status KerberosClient::GetMic(std::string_view message, ByteString& token) {
  ByteString header;
  BuildTokenHeader(false, header);
  ByteString data(message);
  data.Append(header);
  ByteString checksum;
  int checksum_type = 0;
  VM_TRY(KerberosCrypto::ComputeChecksum(current_etype_,
                                         is_initiator_ ? kUsageInitiatorSign : kUsageAcceptorSign,
                                         GssKey(), data, checksum, checksum_type));
  if (!IsKeyed(checksum_type)) return NotAes(*this);
  token = header;
  token.Append(checksum);
  ++OwnSequenceNumber();
  return Status::Ok();
}

Status KerberosClient::VerifyMic(std::string_view token, std::string_view message) {
  VM_TRY(CheckMicHeader(token, *this));
  ByteString data(message);
  data.Append(token.substr(0, kHeaderSize));
  ByteString checksum;
  int checksum_type = 0;
  VM_TRY(KerberosCrypto::ComputeChecksum(current_etype_, ReceivedMicUsage(token), GssKey(), data,
                                         checksum, checksum_type));
  if (!IsKeyed(checksum_type)) return NotAes(*this);
  if (checksum.empty() || !ConstantTimeEquals(checksum, token.substr(kHeaderSize))) {
    return MicError(*this, "Invalid checksum in the MIC Token");
  }
  return Status::Ok();
}

Status KerberosClient::Wrap(std::string_view message, ByteString& token) {
  ByteString header;
  BuildTokenHeader(true, header);
  WipedByteString plaintext(message);
  plaintext.Append(header);
  ByteString cipher;
  VM_TRY(KerberosCrypto::Encrypt(current_etype_, plaintext, GssKey(),
                                 is_initiator_ ? kUsageInitiatorSeal : kUsageAcceptorSeal, cipher,
                                 *this));
  token.Append(header);
  token.Append(cipher);
  ++OwnSequenceNumber();
  return Status::Ok();
}

Status KerberosClient::Unwrap(std::string_view token, ByteString& message) {
  VM_TRY(CheckWrapHeader(token, *this));
  WipedByteString plaintext;
  VM_TRY(KerberosCrypto::Decrypt(current_etype_, token.substr(kHeaderSize), GssKey(),
                                 ReceivedSealUsage(token), plaintext, *this));
  // The encrypted copy of the header, sequence number included, must be the header received.
  const std::string_view header = token.substr(0, kHeaderSize);
  size_t pad = 0;
  if (current_etype_ == KerberosCrypto::kDesCbcMd5) {
    const std::optional<size_t> des_pad = DesPadLength(plaintext.view(), header);
    if (!des_pad) return MicError(*this, "Wrap token contains inconsistent header content");
    pad = *des_pad;
  }
  const std::string_view sealed = plaintext.view().substr(0, plaintext.size() - pad);
  if (sealed.size() < kHeaderSize || !sealed.ends_with(header)) {
    return MicError(*this, "Wrap token contains inconsistent header content");
  }
  message.Assign(sealed.substr(0, sealed.size() - kHeaderSize));
  return Status::Ok();
}

// Blocks. Each update ends its message when it fails or is final.

Status KerberosClient::MicUpdate(GssMicState& state, std::string_view data, bool final,
                                 ByteString& mic) {
  mic.Clear();
  KerberosCrypto::AesMacProfile profile;
  if (!KerberosCrypto::GetAesMacProfile(state.etype, profile)) return NotAes(*this);
  if (!state.mac) {
    WipedByteString kc;
    VM_TRY(KerberosCrypto::DeriveChecksumKey(state.etype, state.key_usage, state.key, kc));
    VM_TRY(StartMac(state, kc, profile));
  }
  state.mac->Update(data);
  if (final) mic = FinishMac(state, profile);
  return Status::Ok();
}

Status KerberosClient::WrapUpdate(GssWrapState& state, std::string_view data, bool final,
                                  ByteString& out) {
  KerberosCrypto::AesMacProfile profile;
  if (!KerberosCrypto::GetAesMacProfile(state.etype, profile)) return NotAes(*this);
  WipedByteString working;
  if (!state.cipher) {
    WipedByteString ke;
    WipedByteString ki;
    VM_TRY(KerberosCrypto::DeriveEncryptionKeys(state.etype, state.key_usage, state.key, ke, ki));
    VM_TRY(KerberosCrypto::MakeAesCts(ke, CipherDirection::kEncrypt, state.cipher));
    VM_TRY(StartMac(state, ki, profile));
    // RFC 8009 section 5: the MAC covers the IV, all zeros, before the ciphertext.
    if (profile.over_ciphertext) state.mac->Update(ByteString(kBlock, '\0'));
    VM_TRY(RandomSource::Shared().Generate(kBlock, working));  // The confounder.
  } else {
    working = state.input;
    state.input.Clear();
  }
  working.Append(data);
  if (!final) {
    // Whole blocks only; the rest waits for the next call.
    const size_t kept = working.size() < kBlock ? working.size() : working.size() % kBlock;
    state.input.Assign(working.view().substr(working.size() - kept));
    working.Resize(working.size() - kept);
  }
  const size_t before = out.size();
  VM_TRY(state.cipher->Process(AsBytes(working.view()), out, final));
  state.mac->Update(profile.over_ciphertext ? out.view().substr(before) : working.view());
  if (final) out.Append(FinishMac(state, profile));
  return Status::Ok();
}

Status KerberosClient::UnwrapUpdate(GssWrapState& state, bool final) {
  KerberosCrypto::AesMacProfile profile;
  if (!KerberosCrypto::GetAesMacProfile(state.etype, profile)) return NotAes(*this);
  if (!state.cipher) {
    WipedByteString ke;
    WipedByteString ki;
    VM_TRY(KerberosCrypto::DeriveEncryptionKeys(state.etype, state.key_usage, state.key, ke, ki));
    VM_TRY(KerberosCrypto::MakeAesCts(ke, CipherDirection::kDecrypt, state.cipher));
    VM_TRY(StartMac(state, ki, profile));
    if (profile.over_ciphertext) state.mac->Update(ByteString(kBlock, '\0'));
  }
  // The MAC is always kept back; before the final call so is at least a block, whose ciphertext
  // stealing may need it.
  const size_t reserve = profile.mac_size + (final ? 0 : kBlock);
  if (state.input.size() < reserve) {
    // A final piece without room for the MAC cannot be checked, so it is not taken.
    return final ? SetError(error::kIntegrityCheck, "Integrity check error.") : Status::Ok();
  }
  size_t count = state.input.size() - reserve;
  if (!final) count -= count % kBlock;
  if (count == 0 && !final) return Status::Ok();
  const std::string_view processed = state.input.view().substr(0, count);
  WipedByteString plaintext;
  VM_TRY(state.cipher->Process(AsBytes(processed), plaintext, final));
  state.mac->Update(profile.over_ciphertext ? processed : plaintext.view());
  state.input.RemoveFirst(count);
  state.phase = 2;
  // The confounder is dropped as it comes out of the cipher, which may keep back the first
  // blocks of a short piece.
  const size_t dropped = std::min(state.confounder_left, plaintext.size());
  state.confounder_left -= dropped;
  state.output.Append(plaintext.view().substr(dropped));
  if (final && !ConstantTimeEquals(FinishMac(state, profile), state.input)) {
    return SetError(error::kIntegrityCheck, "Integrity check error.");
  }
  return Status::Ok();
}

Status KerberosClient::GetMicBlock(std::string_view block, bool final, ByteString& token) {
  GssMicState& state = mic_state_;
  if (!state.started) {
    state.Init(current_etype_, is_initiator_ ? kUsageInitiatorSign : kUsageAcceptorSign, GssKey());
  }
  token.Clear();
  ByteString mic;
  Status status;
  if (!final) {
    status = MicUpdate(state, block, false, mic);
  } else {
    ByteString header;
    BuildTokenHeader(false, header);
    ByteString data(block);
    data.Append(header);
    status = MicUpdate(state, data, true, mic);
    if (status.ok()) {
      token = header;
      token.Append(mic);
      ++OwnSequenceNumber();
    }
  }
  if (final || !status.ok()) state.started = false;
  return status;
}

Status KerberosClient::VerifyMicBlock(std::string_view token, std::string_view block, bool final) {
  GssMicState& state = verify_mic_state_;
  const auto end = [&state](Status status) {
    state.started = false;
    return status;
  };
  if (!state.started) {
    if (const Status status = CheckMicHeader(token, *this); !status.ok()) return status;
    state.Init(current_etype_, ReceivedMicUsage(token), GssKey());
    state.pending.Assign(token);
  }
  ByteString mic;
  if (!final) {
    const Status status = MicUpdate(state, block, false, mic);
    return status.ok() ? status : end(status);
  }
  ByteString data(block);
  data.Append(state.pending.view().substr(0, kHeaderSize));
  if (const Status status = MicUpdate(state, data, true, mic); !status.ok()) return end(status);
  if (!ConstantTimeEquals(mic, state.pending.view().substr(kHeaderSize))) {
    return end(MicError(*this, "Invalid checksum in the MIC Token"));
  }
  return end(Status::Ok());
}

Status KerberosClient::WrapBlock(std::string_view block, bool final, ByteString& token) {
  GssWrapState& state = wrap_state_;
  if (!state.started) {
    state.Init(current_etype_, is_initiator_ ? kUsageInitiatorSeal : kUsageAcceptorSeal, GssKey());
    BuildTokenHeader(true, state.pending);
    token.Append(state.pending);
  }
  Status status;
  if (!final) {
    status = WrapUpdate(state, block, false, token);
  } else {
    ByteString data(block);
    data.Append(state.pending);
    status = WrapUpdate(state, data, true, token);
    if (status.ok()) ++OwnSequenceNumber();
  }
  if (final || !status.ok()) state.started = false;
  return status;
}

Status KerberosClient::UnwrapBlock(std::string_view bytes, bool final, ByteString& message) {
  GssWrapState& state = unwrap_state_;
  if (!state.started) state.Init(current_etype_, -1, GssKey());
  const Status status = [&]() -> Status {
    if (state.phase == 0) {
      const size_t taken = std::min(bytes.size(), kHeaderSize - state.pending.size());
      state.pending.Append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (state.pending.size() < kHeaderSize) {
        return final ? SetError(error::kInvalidParameter, "Invalid Wrap token: too short")
                     : Status::Ok();
      }
      VM_TRY(CheckWrapHeader(state.pending, *this));
      state.key_usage = ReceivedSealUsage(state.pending);
      state.phase = 1;
    }
    state.input.Append(bytes);
    KerberosCrypto::AesMacProfile profile;
    if (!KerberosCrypto::GetAesMacProfile(state.etype, profile)) return NotAes(*this);
    // Confounder and header, encrypted, and the MAC make the shortest token; later calls wait
    // for a block beyond the MAC.
    if (state.phase == 1 && state.input.size() < 2 * kBlock + profile.mac_size) {
      return final ? SetError(error::kInvalidParameter, "Invalid Wrap token: too short")
                   : Status::Ok();
    }
    if (state.phase == 2 && !final && state.input.size() < kBlock + profile.mac_size) {
      return Status::Ok();
    }
    VM_TRY(UnwrapUpdate(state, final));
    if (final) {
      if (state.output.size() < kHeaderSize) return error::kOutOfRange;
      if (!state.output.EndsWith(state.pending)) {
        return MicError(*this, "Wrap token contains inconsistent header content");
      }
      state.output.Resize(state.output.size() - kHeaderSize);
    }
    return Status::Ok();
  }();
  // Plaintext whose token failed its check is not handed out.
  if (!status.ok()) state.output.Clear();
  if (!state.output.empty()) {
    message.Assign(state.output);
    state.output.Clear();
  }
  if (final || !status.ok()) state.started = false;
  return status;
}

}  // namespace vellumark
