#include "auth/auth_token_generator.h"

#include <chrono>

#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"
#include "crypto/random/random_source.h"
#include "keys/pem.h"

namespace vellumark {
namespace {

using Id = CryptoAlgorithmId;

// Every digest, MAC and cipher goes through a provider made for the one computation, which
// refuses MD4, MD5, HMAC-MD5 and DES in FIPS mode: no NTLM response is then made.

Status HmacMd5(std::string_view key, std::initializer_list<std::string_view> pieces,
               ByteString& out) {
  CryptoProvider provider;
  VM_TRY(provider.InitHmac(Id::kHmacMd5, key));
  for (const std::string_view piece : pieces) provider.digest()->Update(piece);
  out = provider.digest()->Final();
  return Status::Ok();
}

Status AppendDesBlock(ByteString& out, const std::array<uint8_t, 8>& key, std::string_view data8) {
  CryptoProvider provider;
  VM_TRY(provider.InitCipher(Id::kDes, AsText(key), "", CipherDirection::kEncrypt, CipherMode::kEcb,
                             PaddingMode::kNoPadding));
  return provider.cipher()->ProcessFinal(data8.substr(0, 8), out);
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

Status AuthTokenGenerator::ComputeNtHash(std::string_view password, ByteString& out) {
  return CryptoProvider::HashData(Id::kMd4, NtlmUnicode(password), out);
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

Status AuthTokenGenerator::ComputeLmHash(std::string_view password, ByteString& out) {
  uint8_t key14[14] = {};
  for (size_t i = 0; i < password.size() && i < 14; ++i) {
    key14[i] = static_cast<uint8_t>(ToUpperAscii(password[i]));
  }
  ByteString hash;
  VM_TRY(AppendDesBlock(hash, ExpandDesKey(key14), "KGS!@#$%"));
  VM_TRY(AppendDesBlock(hash, ExpandDesKey(key14 + 7), "KGS!@#$%"));
  out = hash;
  return Status::Ok();
}

Status AuthTokenGenerator::DesResponse(std::string_view hash16, std::string_view data8,
                                       ByteString& out) {
  uint8_t key21[21] = {};
  std::copy_n(AsBytes(hash16).data(), std::min<size_t>(hash16.size(), 16), key21);
  ByteString response;
  for (int i = 0; i < 3; ++i) {
    VM_TRY(AppendDesBlock(response, ExpandDesKey(key21 + 7 * i), data8));
  }
  out = response;
  return Status::Ok();
}

Status AuthTokenGenerator::ComputeV2Key(std::string_view nt_hash, std::string_view user,
                                        std::string_view domain, ByteString& out) {
  ByteString identity = NtlmUnicode(user, true);
  identity.Append(NtlmUnicode(domain));
  return HmacMd5(nt_hash, {identity}, out);
}

Status AuthTokenGenerator::ComputeV2Response(std::string_view key, std::string_view client_data,
                                             std::string_view server_challenge, ByteString& out) {
  ByteString response;
  VM_TRY(HmacMd5(key, {server_challenge, client_data}, response));
  response.Append(client_data);
  out = response;
  return Status::Ok();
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

Status AuthTokenGenerator::ComputeChannelBindingHash(ByteString& out) const {
  out.Clear();
  if (server_certificate_.empty()) return Status::Ok();
  PemBlock der;
  der.ExtractBody("CERTIFICATE", server_certificate_);
  // RFC 5929 section 4.1 names the certificate's own hash; SHA-256 is what servers compute.
  ByteString certificate_hash;
  VM_TRY(CryptoProvider::HashData(Id::kSha256, der, certificate_hash));
  constexpr std::string_view kPrefix = "tls-server-end-point:";
  // gss_channel_bindings_struct of RFC 2744 section 3.11, flattened: no addresses.
  ByteString bindings(16, '\0');
  AppendLittleEndian(bindings, kPrefix.size() + certificate_hash.size(), 4);
  bindings.Append(kPrefix);
  bindings.Append(certificate_hash);
  return CryptoProvider::HashData(Id::kMd5, bindings, out);
}

Status AuthTokenGenerator::ComputeResponses(std::string_view server_challenge,
                                            std::vector<NtlmAvPair>& pairs, ByteString& lm_response,
                                            ByteString& nt_response) {
  ByteString nt_hash;
  VM_TRY(ComputeNtHash(password_, nt_hash));
  const auto draw_client_challenge = [](ByteString& out) {
    return RandomSource::Shared().Generate(8, out);
  };
  ByteString client_challenge;
  if (!use_ntlmv2_) {
    // MS-NLMP section 3.3.1.
    if (flags_ & ntlm_flag::kExtendedSessionSecurity) {
      VM_TRY(draw_client_challenge(client_challenge));
      ByteString mixed;
      ByteString both(server_challenge);
      both.Append(client_challenge);
      VM_TRY(CryptoProvider::HashData(Id::kMd5, both, mixed));
      VM_TRY(DesResponse(nt_hash, mixed.view().substr(0, 8), nt_response));
      lm_response = client_challenge;
      lm_response.AppendRepeated(16, '\0');
    } else {
      VM_TRY(DesResponse(nt_hash, server_challenge, nt_response));
      if (flags_ & ntlm_flag::kLmFromNt) {
        lm_response = nt_response;
      } else {
        ByteString lm_hash;
        VM_TRY(ComputeLmHash(password_, lm_hash));
        VM_TRY(DesResponse(lm_hash, server_challenge, lm_response));
      }
    }
    return Status::Ok();
  }
  // MS-NLMP section 3.3.2.
  VM_TRY(draw_client_challenge(client_challenge));
  ByteString key;
  if (const Status status = ComputeV2Key(nt_hash, user_, domain_, key); !status.ok()) {
    return SetError(status, "HmacMd5 error.");
  }
  // With target information the LMv2 response carries nothing that the NT response does not.
  if (!(flags_ & ntlm_flag::kTargetInfo)) {
    if (const Status status =
            ComputeV2Response(key, client_challenge, server_challenge, lm_response);
        !status.ok()) {
      return SetError(status, "error creating LM response.");
    }
  }
  ByteString binding;
  if (const Status status = ComputeChannelBindingHash(binding); !status.ok()) {
    return SetError(status, "error creating channelbinding.");
  }
  if (!binding.empty()) pairs.push_back({kAvChannelBindings, binding});
  if (const Status status =
          ComputeV2Response(key, BuildV2Blob(pairs, client_challenge, CurrentFiletime()),
                            server_challenge, nt_response);
      !status.ok()) {
    return SetError(status, "error creating NT challenge response.");
  }
  return Status::Ok();
}

}  // namespace vellumark
