/*
 * Translates between algorithm names, provider ids and the numbers that the digest and cipher
 * engines use, and answers what FIPS mode approves. Names are turned into ids once; the other
 * lookups start from the id. Ciphers and HMACs are found in tables, while digests are converted by
 * arithmetic, which ties the order of CryptoAlgorithmId to that of DigestAlgorithm. An id or name
 * that is not found gives kUnknown, -1, an empty name or no value, which callers have to check.
 */
#include <algorithm>

#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {
namespace {

using enum CryptoAlgorithmId;
using Engine = CipherEngineAlgorithm;

struct CipherRow {
  CryptoAlgorithmId id;
  Engine engine;
  int block_bits;
  std::string_view name;
  // A row with a single spelling repeats it here, so that comparing a name with both fields needs
  // no special case.
  std::string_view other_name = name;
};

// The macro arguments after the bits become the name and, where there is one, the other name. The
// id and the engine number are both formed from the first argument, so the two enums have to share
// their enumerator names.
constexpr CipherRow kCiphers[] = {
#define VELLUMARK_CIPHER_ROW(name, engine, provider, bits, ...) \
  {k##name, Engine::k##name, bits, __VA_ARGS__},
    VELLUMARK_CIPHERS(VELLUMARK_CIPHER_ROW)
#undef VELLUMARK_CIPHER_ROW
};

/// A name is tried against these in this order.
constexpr struct {
  CryptoAlgorithmId id;
  DigestAlgorithm digest;
  std::string_view name_part;
} kHmacs[] = {
    {kHmacSha1, DigestAlgorithm::kSha1, "SHA1"},
    {kHmacSha224, DigestAlgorithm::kSha224, "SHA224"},
    {kHmacSha256, DigestAlgorithm::kSha256, "SHA256"},
    {kHmacSha384, DigestAlgorithm::kSha384, "SHA384"},
    {kHmacSha512, DigestAlgorithm::kSha512, "SHA512"},
    {kHmacMd5, DigestAlgorithm::kMd5, "MD5"},
    {kHmacRipemd160, DigestAlgorithm::kRipemd160, "RIPEMD"},
};

/// The spellings that Digest itself does not know.
constexpr struct {
  CryptoAlgorithmId id;
  std::string_view name;
} kMoreDigestNames[] = {
    {kSha3_224, "SHA3-224"},
    {kSha3_256, "SHA3-256"},
    {kSha3_384, "SHA3-384"},
    {kSha3_512, "SHA3-512"},
};

// Null for an id without a row, such as that of a digest.
const CipherRow* FindCipher(CryptoAlgorithmId id) {
  for (const CipherRow& row : kCiphers) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

/// Digest ids and DigestAlgorithm run in the same order.
template <typename To, typename From>
To AtSameOffset(From value, From from_start, To to_start) {
  // kSha1 is 23, so id 25 becomes the DigestAlgorithm two after its own kSha1. The range is not
  // checked here; the callers see to it.
  return static_cast<To>(static_cast<int>(to_start) + static_cast<int>(value) -
                         static_cast<int>(from_start));
}

}  // namespace

// Keccak ids are not reached by name: what Digest finds lands among the standard digests, and the
// table adds only SHA-3.
CryptoAlgorithmId CryptoProvider::GetDigestAlgorithmId(std::string_view name) {
  if (const auto digest = Digest::FindByName(name)) {
    return AtSameOffset(*digest, DigestAlgorithm::kSha1, kSha1);
  }
  for (const auto& row : kMoreDigestNames) {
    if (EqualsNoCase(name, row.name)) return row.id;
  }
  return kUnknown;
}

CryptoAlgorithmId CryptoProvider::GetHmacAlgorithmId(std::string_view name) {
  const ByteString upper = StringUtil::ToUpper(name);
  if (!upper.Contains("HMAC")) return kUnknown;
  for (const auto& row : kHmacs) {
    // The hash has to come after the start of the name: in HMAC-SHA256 it is found at 5.
    if (upper.IndexOf(row.name_part) > 0) return row.id;
  }
  return kUnknown;
}

CryptoAlgorithmId CryptoProvider::GetCipherAlgorithmId(std::string_view name) {
  name = StringUtil::Trim(name, " ");
  for (const CipherRow& row : kCiphers) {
    if (EqualsNoCase(name, row.name) || EqualsNoCase(name, row.other_name)) return row.id;
  }
  return kUnknown;
}

std::optional<Argon2Type> CryptoProvider::GetArgon2Type(std::string_view name) {
  if (EqualsNoCase(name, "Argon2d")) return Argon2Type::kArgon2d;
  if (EqualsNoCase(name, "Argon2i")) return Argon2Type::kArgon2i;
  if (EqualsNoCase(name, "Argon2id")) return Argon2Type::kArgon2id;
  return std::nullopt;
}

// An HMAC id gives the size of its hash, because GetDigestAlgorithm maps those ids too.
int CryptoProvider::GetAlgorithmOutputSize(Id id) {
  const auto digest = GetDigestAlgorithm(id);
  return digest ? static_cast<int>(Digest::GetDigestSize(*digest)) : -1;
}

int CryptoProvider::GetCipherBlockBits(Id id) {
  const CipherRow* row = FindCipher(id);
  return row ? row->block_bits : -1;
}

std::string_view CryptoProvider::GetCipherName(Id id) {
  const CipherRow* row = FindCipher(id);
  return row ? row->name : "";
}

std::optional<DigestAlgorithm> CryptoProvider::GetDigestAlgorithm(Id id) {
  if (id >= kSha1 && id <= kShake256) return AtSameOffset(id, kSha1, DigestAlgorithm::kSha1);
  // Keccak ids share the SHA-3 digests. The difference in padding is lost here, so SelectDigest
  // sets it from the id.
  if (id >= kKeccak224 && id <= kKeccak512) {
    return AtSameOffset(id, kKeccak224, DigestAlgorithm::kSha3_224);
  }
  for (const auto& row : kHmacs) {
    if (row.id == id) return row.digest;
  }
  return std::nullopt;
}

std::optional<CipherEngineAlgorithm> CryptoProvider::GetEngineCipherId(Id id) {
  const CipherRow* row = FindCipher(id);
  return row ? std::optional(row->engine) : std::nullopt;
}

// Outside FIPS mode any id passes, even one that is no cipher; InitCipher finds that out from
// GetEngineCipherId.
bool CryptoProvider::IsCipherAllowed(Id id) {
  return !FipsMode || id == kAes || id == kAesGcm || (id == kTripleDes && FipsAllowTripleDes);
}

bool CryptoProvider::IsApprovedHash(Id id) {
  using Hash = DigestAlgorithm;
  const auto digest = GetDigestAlgorithm(id);
  // An id without a digest gives an empty optional, which equals none of these. HMAC ids are
  // judged by their hash, so a caller that wants a plain digest has to test for that itself.
  return digest == Hash::kSha1 || digest == Hash::kSha224 || digest == Hash::kSha256 ||
         digest == Hash::kSha384 || digest == Hash::kSha512;
}

bool CryptoProvider::IsApprovedSignatureHash(std::string_view hash_name) {
  constexpr std::string_view kApproved[] = {"", "SHA1", "SHA256", "SHA384", "SHA512", "RAW"};
  return std::any_of(std::begin(kApproved), std::end(kApproved),
                     [&](std::string_view name) { return EqualsNoCase(name, hash_name); });
}

}  // namespace vellumark
