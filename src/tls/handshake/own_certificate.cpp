/*
 * Maps signature scheme numbers to a hash and padding, and signs or checks handshake signatures
 * with the result. The TLS 1.3 path goes through SchemeOf13 and wraps the transcript hash in
 * Content13, while the TLS 1.2 path goes through SchemeOf12 and hands over the transcript bytes
 * themselves. ChooseTls12Pair picks the number that Sign12 later takes, and
 * IsAcceptablePeerScheme13 is a separate test, to be made before Verify13, which does not look at
 * what was offered. No state is kept between calls.
 */
#include "tls/handshake/own_certificate.h"

#include <algorithm>

#include "crypto/errors.h"
#include "tls/tls_names.h"

namespace vellumark::CertificateVerify {
namespace {

using Kind = AsymmetricKey::Kind;

// Indexed by the high byte of a pair, so the order is fixed; the empty entry at 0 means no hash.
constexpr std::string_view kPairHashes[] = {"",       "MD5",    "SHA1",  "SHA224",
                                            "SHA256", "SHA384", "SHA512"};

// RFC 5246 section 7.4.1.4.1: the low byte of a pair names the signature algorithm.
constexpr int kRsaSign = 1, kDsaSign = 2, kEcdsaSign = 3;
// These are positions in kPairHashes as well as high bytes of a pair, so the two must change
// together.
constexpr int kMd5 = 1, kSha256 = 4, kSha384 = 5, kSha512 = 6;
constexpr int kEd25519 = 0x0807, kEd448 = 0x0808;
// The RSA-PSS schemes of RFC 8446 section 4.2.3 for an RSA key, which TLS 1.2 admits too.
constexpr int kRsaPssRsaeSha256 = 0x0804, kRsaPssRsaeSha384 = 0x0805, kRsaPssRsaeSha512 = 0x0806;

const AsymmetricKey* KeyOf(const Certificate& certificate) { return certificate.GetKey(); }

/// The low byte that the key signs under, or the whole pair for an Edwards key (RFC 8422
/// section 5.1.3), or 0 for none.
int SignatureOfKey(const Certificate& certificate, bool& whole_pair) {
  whole_pair = false;
  const AsymmetricKey* key = KeyOf(certificate);
  if (!key) return 0;
  switch (key->kind) {
    case Kind::kRsa:
      return kRsaSign;
    case Kind::kDsa:
      return kDsaSign;
    case Kind::kEc:
      return kEcdsaSign;
    case Kind::kEdwards:
      whole_pair = true;
      // An Edwards key of neither curve gives 0 with `whole_pair` set, so callers must test for 0
      // first.
      return key->ed_key.IsEd25519() ? kEd25519 : key->ed_key.IsEd448() ? kEd448 : 0;
    case Kind::kNone:
      break;
  }
  return 0;
}

Status SchemeOf12(const Certificate& certificate, int pair, SignatureScheme& scheme) {
  const AsymmetricKey* key = KeyOf(certificate);
  // Edwards keys hash internally and take no hash name. This test comes before the table lookup,
  // where the high byte 8 would be refused as an unknown hash.
  if (pair == kEd25519 || pair == kEd448) {
    scheme.hash_name = "";
    return Status::Ok();
  }
  // A negative pair means that the protocol version carries none. Left to the lookup below, -1
  // would read as hash 255 and fail.
  if (pair < 0) {
    scheme.hash_name = key && key->kind == Kind::kRsa ? "MD5SHA1" : "SHA1";
    return Status::Ok();
  }
  if (IsRsaPssRsae(pair)) {
    // PSS is a padding for RSA alone, so any other key, or none, is refused before signing or
    // checking.
    if (!key || key->kind != Kind::kRsa) return error::kUnsupportedAlgorithm;
    scheme.hash_name = SchemeHashName(pair);
    scheme.use_pss = true;
    return Status::Ok();
  }
  scheme.hash_name = HashNameOfAlgorithmPair(pair);
  return scheme.hash_name.empty() ? error::kUnsupportedHashAlgorithm : Status::Ok();
}

}  // namespace

// Both context strings have 33 characters, so a 32-byte hash gives 64 + 33 + 1 + 32 = 130 bytes.
// Signer and verifier must build exactly the same bytes.
ByteString Content13(bool by_server, std::string_view transcript_hash) {
  ByteString content(64, ' ');
  content.Append(by_server ? "TLS 1.3, server CertificateVerify"
                           : "TLS 1.3, client CertificateVerify");
  content.AppendChar('\0');
  content.Append(transcript_hash);
  return content;
}

std::optional<SignatureScheme> SchemeOf13(int scheme) {
  const char* hash = SignatureSchemeHashName(scheme);
  // Null means an unknown scheme, whereas an empty name is a valid answer for EdDSA, so the
  // pointer is tested and not the text.
  if (!hash) return std::nullopt;
  SignatureScheme out;
  out.hash_name = hash;
  // RSASSA-PSS for the rsa_pss_rsae schemes only; every other RSA scheme is PKCS#1 v1.5.
  out.use_pss = scheme >= 0x0804 && scheme <= 0x0806;
  return out;
}

bool IsAcceptablePeerScheme13(int scheme, std::span<const int> offered) {
  const std::optional<SignatureScheme> known = SchemeOf13(scheme);
  if (!known || known->hash_name == "SHA1") return false;
  const int signature = scheme & 0xFF;
  // A low byte of 1 under a hash byte up to 6 is PKCS#1 v1.5: 0x0401 is refused even if offered,
  // while 0x0804 has the low byte 4 and passes on to the list.
  if (signature == kRsaSign && (scheme >> 8) <= kSha512) return false;
  return std::ranges::find(offered, scheme) != offered.end();
}

Status Sign13(const Certificate& own, int scheme, bool by_server, std::string_view transcript_hash,
              ByteString& signature) {
  const std::optional<SignatureScheme> how = SchemeOf13(scheme);
  if (!how) return error::kUnsupportedAlgorithm;
  return PublicKeyOps::SignData(own, Content13(by_server, transcript_hash), *how, signature);
}

// `by_server` tells who signed, not who checks: a server passes false for its client's signature.
Status Verify13(const Certificate& peer, int scheme, bool by_server,
                std::string_view transcript_hash, std::string_view signature, bool& valid) {
  valid = false;
  const std::optional<SignatureScheme> how = SchemeOf13(scheme);
  if (!how) return error::kUnsupportedAlgorithm;
  // A malformed signature is one that does not hold: the handshake refuses both alike.
  PublicKeyOps::VerifyData(peer, signature, Content13(by_server, transcript_hash), *how, valid)
      .Ignore();
  return Status::Ok();
}

bool IsRsaPssRsae(int scheme) { return scheme >= kRsaPssRsaeSha256 && scheme <= kRsaPssRsaeSha512; }

std::string_view SchemeHashName(int scheme) {
  // The three schemes are consecutive, as are their hashes in the table: 0x0805 gives 4 + 1 = 5,
  // "SHA384".
  if (IsRsaPssRsae(scheme)) return kPairHashes[kSha256 + (scheme - kRsaPssRsaeSha256)];
  return HashNameOfAlgorithmPair(scheme);
}

std::string_view HashNameOfAlgorithmPair(int pair) {
  const int hash = pair >> 8 & 0xFF;
  // The bound keeps bytes above 6 out of the table; they give an empty name.
  return hash < static_cast<int>(std::size(kPairHashes)) ? kPairHashes[hash] : "";
}

int ChooseTls12Pair(std::span<const int> listed_pairs, const Certificate& own, int prf_hash) {
  bool whole_pair = false;
  const int signature = SignatureOfKey(own, whole_pair);
  if (signature == 0) return -1;
  if (whole_pair) {
    // An Edwards key has a single scheme, so it is either listed or there is nothing to choose.
    return std::ranges::find(listed_pairs, signature) != listed_pairs.end() ? signature : -1;
  }
  const auto listed = [&](int scheme) {
    return std::ranges::find(listed_pairs, scheme) != listed_pairs.end();
  };
  // Whole schemes are compared: (hash, signature) pairs of the key's signature from SHA-1 to
  // SHA-512, and for RSA then RSA-PSS, for a server that lists only rsa_pss_rsae_*.
  const bool sha384 = prf_hash == 2;
  // For an RSA key and SHA-256 this is 4 << 8 | 1 = 0x0401; for an EC key and SHA-384 it is
  // 0x0503.
  if (const int preferred = (sha384 ? kSha384 : kSha256) << 8 | signature; listed(preferred)) {
    return preferred;
  }
  // The peer's order decides here. An RSA key with SHA-256 preferred and the list 0x0101, 0x0601,
  // 0x0201 skips the MD5 pair and takes 0x0601.
  for (const int pair : listed_pairs) {
    const int hash = pair >> 8 & 0xFF;
    if (hash > kMd5 && hash <= kSha512 && pair == (hash << 8 | signature)) return pair;
  }
  // Only an RSA key can go on to the PSS schemes; others have run out of choices.
  if (signature != kRsaSign) return -1;
  if (const int preferred = sha384 ? kRsaPssRsaeSha384 : kRsaPssRsaeSha256; listed(preferred)) {
    return preferred;
  }
  for (const int pair : listed_pairs) {
    if (IsRsaPssRsae(pair)) return pair;
  }
  return -1;
}

// Takes the transcript itself and not its hash, because the hash to use is known only once the
// pair is mapped.
Status Sign12(const Certificate& own, int pair, std::string_view transcript,
              ByteString& signature) {
  SignatureScheme how;
  VM_TRY(SchemeOf12(own, pair, how));
  return PublicKeyOps::SignData(own, transcript, how, signature);
}

Status Verify12(const Certificate& peer, int pair, std::string_view transcript,
                std::string_view signature, bool& valid) {
  // Cleared first, so that a return on an unsupported pair cannot leave an earlier true in place.
  valid = false;
  SignatureScheme how;
  VM_TRY(SchemeOf12(peer, pair, how));
  PublicKeyOps::VerifyData(peer, signature, transcript, how, valid).Ignore();
  return Status::Ok();
}

}  // namespace vellumark::CertificateVerify
