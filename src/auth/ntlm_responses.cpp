#include "auth/auth_token_generator.h"

#include <chrono>

#include "core/string_util.h"
#include "crypto/cipher/des.h"
#include "crypto/hash/digest.h"
#include "crypto/hash/hmac.h"
#include "crypto/random/random_source.h"
#include "keys/pem.h"

namespace vellumark {
namespace {

ByteString HmacMd5(std::string_view key, std::initializer_list<std::string_view> pieces) {
  Hmac mac(DigestAlgorithm::kMd5, key);
  for (const std::string_view piece : pieces) mac.Update(piece);
  return mac.Final();
}

void AppendDesBlock(ByteString& out, const std::array<uint8_t, 8>& key, std::string_view data8) {
  const Des des(AsText(key), CipherDirection::kEncrypt);
  uint8_t block[8];
  des.ProcessBlock(AsBytes(data8).data(), block);
  out.Append(AsText(block));
}

uint64_t CurrentFiletime() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return AuthTokenGenerator::kUnixEpochFiletime + static_cast<uint64_t>(seconds) * 10000000ULL;
}

void AppendLittleEndian(ByteString& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.AppendChar(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

ByteString AuthTokenGenerator::ComputeNtHash(std::string_view password) {
  return Digest::Hash(DigestAlgorithm::kMd4, WidenLatin1(password));
}

std::array<uint8_t, 8> AuthTokenGenerator::ExpandDesKey(const uint8_t* b) {
  std::array<uint8_t, 8> key = {
      b[0],
      static_cast<uint8_t>(b[0] << 7 | b[1] >> 1),
      static_cast<uint8_t>(b[1] << 6 | b[2] >> 2),
      static_cast<uint8_t>(b[2] << 5 | b[3] >> 3),
      static_cast<uint8_t>(b[3] << 4 | b[4] >> 4),
      static_cast<uint8_t>(b[4] << 3 | b[5] >> 5),
      static_cast<uint8_t>(b[5] << 2 | b[6] >> 6),
      static_cast<uint8_t>(b[6] << 1),
  };
  for (uint8_t& byte : key) {
    byte &= 0xFE;
    if (std::popcount(byte) % 2 == 0) byte |= 1;
  }
  return key;
}

ByteString AuthTokenGenerator::ComputeLmHash(std::string_view password) {
  uint8_t key14[14] = {};
  for (size_t i = 0; i < password.size() && i < 14; ++i) {
    key14[i] = static_cast<uint8_t>(ToUpperAscii(password[i]));
  }
  ByteString hash;
  AppendDesBlock(hash, ExpandDesKey(key14), "KGS!@#$%");
  AppendDesBlock(hash, ExpandDesKey(key14 + 7), "KGS!@#$%");
  return hash;
}

ByteString AuthTokenGenerator::DesResponse(std::string_view hash16, std::string_view data8) {
  uint8_t key21[21] = {};
  std::copy_n(AsBytes(hash16).data(), std::min<size_t>(hash16.size(), 16), key21);
  ByteString response;
  for (int i = 0; i < 3; ++i) AppendDesBlock(response, ExpandDesKey(key21 + 7 * i), data8);
  return response;
}

ByteString AuthTokenGenerator::ComputeV2Key(std::string_view nt_hash, std::string_view user,
                                            std::string_view domain) {
  ByteString identity = WidenLatin1(user);
  identity.ToUpper();
  identity.Append(WidenLatin1(domain));
  return HmacMd5(nt_hash, {identity});
}

ByteString AuthTokenGenerator::ComputeV2Response(std::string_view key, std::string_view client_data,
                                                 std::string_view server_challenge) {
  ByteString response = HmacMd5(key, {server_challenge, client_data});
  response.Append(client_data);
  return response;
}

ByteString AuthTokenGenerator::BuildV2Blob(const std::vector<NtlmAvPair>& pairs,
                                           std::string_view client_challenge, uint64_t timestamp) {
  ByteString blob("\x01\x01");
  blob.AppendRepeated(6, '\0');
  AppendLittleEndian(blob, timestamp, 8);
  blob.Append(client_challenge);
  blob.AppendRepeated(4, '\0');
  for (const NtlmAvPair& pair : pairs) {
    AppendLittleEndian(blob, pair.id, 2);
    AppendLittleEndian(blob, pair.value.size(), 2);
    blob.Append(pair.value);
  }
  blob.AppendRepeated(8, '\0');  // MsvAvEOL and the reserved word.
  return blob;
}

ByteString AuthTokenGenerator::ComputeChannelBindingHash() const {
  if (server_certificate_.empty()) return {};
  PemBlock der;
  der.ExtractBody("CERTIFICATE", server_certificate_);
  // RFC 5929 section 4.1 names the certificate's own hash; SHA-256 is what servers compute.
  const ByteString certificate_hash = Digest::Hash(DigestAlgorithm::kSha256, der);
  constexpr std::string_view kPrefix = "tls-server-end-point:";
  // gss_channel_bindings_struct of RFC 2744 section 3.11, flattened: no addresses.
  ByteString bindings(16, '\0');
  AppendLittleEndian(bindings, kPrefix.size() + certificate_hash.size(), 4);
  bindings.Append(kPrefix);
  bindings.Append(certificate_hash);
  return Digest::Hash(DigestAlgorithm::kMd5, bindings);
}

Status AuthTokenGenerator::ComputeResponses(std::string_view server_challenge,
                                            std::vector<NtlmAvPair>& pairs, ByteString& lm_response,
                                            ByteString& nt_response) {
  const ByteString nt_hash = ComputeNtHash(password_);
  const auto draw_client_challenge = [](ByteString& out) {
    return RandomSource::Shared().Generate(8, out);
  };
  ByteString client_challenge;
  if (!use_ntlmv2_) {
    // MS-NLMP section 3.3.1.
    if (flags_ & ntlm_flag::kExtendedSessionSecurity) {
      VM_TRY(draw_client_challenge(client_challenge));
      const ByteString mixed =
          Digest::Hash(DigestAlgorithm::kMd5, {server_challenge, client_challenge});
      nt_response = DesResponse(nt_hash, mixed.view().substr(0, 8));
      lm_response = client_challenge;
      lm_response.AppendRepeated(16, '\0');
    } else {
      nt_response = DesResponse(nt_hash, server_challenge);
      lm_response = (flags_ & ntlm_flag::kLmFromNt)
                        ? nt_response
                        : DesResponse(ComputeLmHash(password_), server_challenge);
    }
    return Status::Ok();
  }
  // MS-NLMP section 3.3.2.
  VM_TRY(draw_client_challenge(client_challenge));
  const ByteString key = ComputeV2Key(nt_hash, user_, domain_);
  // With target information the LMv2 response carries nothing that the NT response does not.
  if (!(flags_ & ntlm_flag::kTargetInfo)) {
    lm_response = ComputeV2Response(key, client_challenge, server_challenge);
  }
  if (const ByteString binding = ComputeChannelBindingHash(); !binding.empty()) {
    pairs.push_back({kAvChannelBindings, binding});
  }
  nt_response = ComputeV2Response(key, BuildV2Blob(pairs, client_challenge, CurrentFiletime()),
                                  server_challenge);
  return Status::Ok();
}

}  // namespace vellumark
