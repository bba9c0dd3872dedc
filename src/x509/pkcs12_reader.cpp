/*
 * Reads a PKCS#12 file into the keys and certificates of a Pkcs12Reader, then matches the two. A
 * PfxParser checks the MAC first, which also settles which form of the password to try first, and
 * then walks the content parts, decrypts them and files each bag. Keys and certificates go into
 * arrays that run parallel to those of their localKeyIDs. Selection works on indexes into these
 * arrays, so it comes after Parse. The MAC and the encrypted parts draw on one budget of
 * iterations.
 */
#include "x509/pkcs12_reader.h"

#include <algorithm>

#include "asn1/algorithm_ids.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "crypto/errors.h"
#include "x509/distinguished_name.h"
#include "x509/errors.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark {
namespace {

// Issuer certificates are downloaded and tried as PKCS#12, so a server picks these counts. The
// second limit keeps it from getting round the first with many bags.
constexpr int kMaxIterations = 10'000'000;
// 50,000,000, which still fits a 32-bit int.
constexpr int kMaxIterationsInFile = 5 * kMaxIterations;

// The block size of AES, the largest of the supported ciphers; PKCS#7 padding is at most one
// block.
constexpr size_t kMaxPadding = 16;
constexpr std::string_view kMacDigests[] = {oid::kSha1, oid::kSha224, oid::kSha256, oid::kSha384,
                                            oid::kSha512};

/// The forms that writers give a password for the PKCS#12 derivation, ours first.
ObjectArray<ByteString> BmpForms(std::string_view password) {
  ObjectArray<ByteString> forms = {Pkcs12KeyDerivation::PasswordToBmp(password)};
  // Takes each byte as one character. For ASCII both forms agree and one is kept. The UTF-8 bytes
  // C3 A9 give 00 E9 in the first form and 00 C3 00 A9 in this one. An empty password gives
  // nothing in the first and a bare terminator in this one.
  const ByteString widened = X509Codec::Latin1ToBmp(Concat(password, '\0'));
  if (widened != forms[0]) forms.push_back(widened);
  return forms;
}

/// Tells a plaintext from the noise that a wrong password makes of it.
bool IsPaddedSequence(std::string_view plaintext) {
  DerNode node;
  // What follows the SEQUENCE may be padding that PBES2 decryption leaves: a SEQUENCE of 100 bytes
  // fills 112 under AES, so 12 remain.
  return node.ParseHeader(plaintext).ok() && node.tag == der_tag::kSequence &&
         plaintext.size() - node.encoded.size() <= kMaxPadding;
}

/// Reads the type and opens the [0] field of a ContentInfo, a SafeBag or a CertBag.
Status ReadTypedValue(DerFields& fields, ByteString& type, DerFields& value) {
  VM_TRY(fields.ReadOid(type));
  VM_TRY(fields.Enter(value));
  // Callers go on to Peek at the value, so an empty [0] field is refused here.
  return value.empty() ? error::kDerIncomplete : Status::Ok();
}

Status ReadContentInfo(DerFields& fields, ByteString& type, DerFields& content) {
  DerFields info;
  VM_TRY(fields.Enter(info));
  return info.size() == 2 ? ReadTypedValue(info, type, content) : error::kDerIncomplete;
}

// RFC 8018 appendices A.2 and A.4.
Status ReadPbes2Parameters(DerFields& algorithm, Pkcs12Cipher& cipher) {
  Pbes2Params params;
  VM_TRY(X509Codec::ReadPbes2Params(algorithm, params));
  cipher.salt = params.salt;
  cipher.iterations = params.iterations;
  // Replaces the PBES2 OID with that of the inner cipher, by which Decrypt finds its scheme.
  cipher.oid = params.cipher_oid;
  cipher.iv = params.iv;
  const bool supported = params.kdf_oid == oid::kPbkdf2 && params.prf_oid == oid::kHmacSha256 &&
                         Pkcs12Cipher::IsPbes2Cipher(cipher.oid);
  return supported ? Status::Ok() : error::kUnsupportedEncryption;
}

/// One run of Pkcs12Reader::Parse.
class PfxParser {
 public:
  // The forms are made once, from the password as it is now, so it must be set before the parser
  // is built.
  explicit PfxParser(Pkcs12Reader& out) : out_(out), bmp_forms_(BmpForms(out.password)) {}

  // Adds to the reader's arrays without clearing them, and bags read before a failure stay there.
  // A reader should therefore start out fresh.
  Status Parse() {
    DerFields pfx, content;
    ByteString type, safe;
    VM_TRY(pfx.Open(out_.pfx_data));
    VM_TRY(pfx.ReadInt(out_.version));
    VM_TRY(ReadContentInfo(pfx, type, content));
    // A file whose integrity rests on a signature has the signed-data type here and is refused.
    if (type != oid::kData) return error::kDerIncomplete;
    VM_TRY(ReadOctets(content, safe));
    // The MAC is optional. It covers the joined content octets in `safe`, without their DER
    // header.
    if (!pfx.empty()) VM_TRY(CheckMac(pfx.Peek(), safe));
    return ParseAuthenticatedSafe(safe);
  }

 private:
  Status SetError(std::string_view text, Status status = error::kDerMalformed) {
    out_.error_text = text;
    return status;
  }

  // Whatever the step returned, its failure becomes kDerMalformed with this text.
  Status Require(Status step, std::string_view text) { return step.ok() ? step : SetError(text); }

  Status SpendIterations(int count) {
    // The clamp lets a negative count cost nothing and keeps the subtraction from overflowing.
    // Five counts of 10,000,000 leave 0 and pass; one more iteration after them fails.
    iterations_left_ -= std::clamp(count, 0, kMaxIterations);
    return count > kMaxIterations || iterations_left_ < 0 ? error::kDerMalformed : Status::Ok();
  }

  /// The content of the next field, or that of its segments joined.
  Status ReadOctets(DerFields& fields, ByteString& out) {
    // BER lets a writer split a string into segments under a constructed tag. Only that bit is
    // tested, so this also serves the implicit [0] of an encrypted content. Segments are appended,
    // so `out` must come in empty, and segments within segments are refused.
    if (!(fields.NextTag() & der_tag::kConstructed)) return fields.ReadContent(out);
    DerFields segments;
    VM_TRY(fields.Enter(segments));
    while (!segments.empty()) {
      if (segments.NextTag() != der_tag::kOctetString) {
        return SetError("Error on ParseMultiOctStr, wrong ASN type.");
      }
      std::string_view segment;
      VM_TRY(segments.ReadContent(segment));
      out.Append(segment);
    }
    return Status::Ok();
  }

  Status CheckMac(std::string_view mac_data, std::string_view safe) {
    DerFields fields, digest_info;
    AlgorithmIdentifier algorithm;
    std::string_view expected, salt;
    // The count may be left out of the file and then means 1.
    int iterations = 1;
    VM_TRY(fields.Open(mac_data));
    VM_TRY(fields.Enter(digest_info));
    if (digest_info.size() != 2) return error::kDerIncomplete;
    VM_TRY(X509Codec::ReadAlgorithmIdentifier(digest_info, algorithm));
    VM_TRY(digest_info.ReadContent(expected));
    VM_TRY(fields.ReadContent(salt));
    if (!fields.empty()) VM_TRY(fields.ReadInt(iterations));
    // An unlisted digest skips the check and spends no iterations. The password forms keep their
    // order, and a wrong password shows only when a part is decrypted.
    if (std::count(std::begin(kMacDigests), std::end(kMacDigests), algorithm.oid) == 0) {
      return Status::Ok();
    }

    // Charged before any derivation runs, so that a count over the limit costs no time.
    VM_TRY(SpendIterations(iterations));
    const std::string_view digest_name = AlgorithmIds::HashNameFromOidOrEmpty(algorithm.oid);
    for (ByteString& form : bmp_forms_) {
      ByteString mac;
      VM_TRY(X509Codec::Pkcs12Mac(safe, {digest_name, form, salt}, iterations, mac));
      if (ConstantTimeEquals(mac, expected)) {
        std::iter_swap(&form, bmp_forms_.begin());  // The likeliest to decrypt, too.
        return Status::Ok();
      }
    }
    return error::kWrongPassword;
  }

  Status ParseAuthenticatedSafe(std::string_view der) {
    DerFields infos;
    VM_TRY(infos.Open(der));
    while (!infos.empty()) {
      DerFields content;
      ByteString type, bags;
      VM_TRY(ReadContentInfo(infos, type, content));
      if (type == oid::kData) {
        VM_TRY(ReadOctets(content, bags));
      } else if (type == oid::kEncryptedData) {
        VM_TRY(ParseEncryptedData(content.Peek(), bags));
      } else {
        return SetError("Failed to parse AuthenticatedSafe.");
      }
      DerFields safe_contents;
      // A PBES2 plaintext still has its padding behind the SEQUENCE, so a tail must be accepted
      // here.
      VM_TRY(safe_contents.Open(bags));
      for (const std::string_view bag : safe_contents) VM_TRY(ParseSafeBag(bag));
    }
    return Status::Ok();
  }

  Status ParseSafeBag(std::string_view der) {
    DerFields bag, value;
    ByteString type;
    ObjectArray<AsymmetricKey::Attribute> attributes;
    VM_TRY(bag.Open(der));
    VM_TRY(ReadTypedValue(bag, type, value));
    if (!bag.empty()) VM_TRY(X509Codec::ParseAttributeValues(bag.Peek(), attributes));
    const auto found = std::find_if(attributes.begin(), attributes.end(),
                                    [](const auto& pair) { return pair.name == oid::kLocalKeyId; });
    // Borrows from `attributes`, which lives until the bag is filed. A bag without the attribute
    // passes an empty ID, to keep the ID arrays in step.
    const std::string_view key_id = found == attributes.end() ? "" : found->value.view();

    if (type == oid::kKeyBag) return AddKey(value.Peek(), key_id);
    if (type == oid::kShroudedKeyBag) return ParseShroudedKeyBag(value.Peek(), key_id);
    if (type == oid::kCertBag) return ParseCertBag(value.Peek(), key_id);
    // One bag of another type, such as a CRL bag, ends the whole parse.
    return SetError("Failed to parse SafeBag.");
  }

  Status KeyNotParsed() { return SetError("Private key is not parsed.", error::kWrongPassword); }

  Status AddKey(std::string_view der, std::string_view key_id) {
    PrivateKeyInfo info;
    if (!X509Codec::ParsePrivateKeyInfo(der, info).ok()) {
      // The password was right, and a wrong one must not be blamed for the key's type.
      const std::string_view refused = X509Codec::RefusedPrivateKeyType(der);
      if (refused.empty()) return KeyNotParsed();
      out_.refused_key_type = refused;
      return SetError(Concat("Private key of type ", refused, " is not supported."),
                      error::kUnknownAlgorithm);
    }
    out_.keys.push_back(std::move(info));
    // Added even when empty: FindPrivateKey uses an index found here as an index into `keys`.
    out_.key_key_ids.Append(key_id);
    return Status::Ok();
  }

  Status ParseShroudedKeyBag(std::string_view der, std::string_view key_id) {
    DerFields fields, algorithm;
    Pkcs12Cipher cipher;
    ByteString ciphertext, plaintext;
    VM_TRY(fields.Open(der));
    if (fields.size() != 2) return SetError("Failed to parse PKCS8ShroudedKeyBag.");
    VM_TRY(ParseEncryptionAlgorithm(fields, algorithm, cipher));
    VM_TRY(fields.ReadContent(ciphertext));
    const Status status = DecryptContent(algorithm, cipher, ciphertext, plaintext);
    // Gives the failure the same status and text as a key that decrypts but cannot be parsed.
    if (status == error::kWrongPassword) return KeyNotParsed();
    VM_TRY(status);
    return AddKey(plaintext, key_id);
  }

  Status ParseCertBag(std::string_view der, std::string_view key_id) {
    DerFields bag, value;
    ByteString type;
    std::string_view encoded;
    X509Certificate certificate;
    VM_TRY(bag.Open(der));
    VM_TRY(ReadTypedValue(bag, type, value));
    if (type != oid::kX509CertificateBag) return SetError("Failed to parse CertBag.");
    // The certificate's DER is wrapped in an OCTET STRING, and this takes it out.
    VM_TRY(value.ReadContent(encoded));
    VM_TRY(X509Codec::ParseCertificate(encoded, certificate));
    out_.certificates.push_back(std::move(certificate));
    out_.certificate_key_ids.Append(key_id);
    return Status::Ok();
  }

  Status ParseEncryptedData(std::string_view der, ByteString& plaintext) {
    DerFields fields, info, algorithm;
    Pkcs12Cipher cipher;
    ByteString type, ciphertext;
    int version = 0;
    VM_TRY(fields.Open(der));
    if (fields.size() != 2) return SetError("Failed to parse EncryptedData.");
    VM_TRY(Require(fields.ReadInt(version), "Failed to parse CMSVersion."));
    VM_TRY(Require(fields.Enter(info), "Failed to decode EncryptedContentInfo."));
    // The type, the algorithm and the ciphertext. The standard makes the last optional, but
    // without it there is nothing to read.
    if (info.size() != 3) return SetError("Invalid EncryptedContentInfo.");
    VM_TRY(info.ReadOid(type));
    // On failure this text replaces the more exact one set inside; for a shrouded key bag the
    // exact one stays.
    VM_TRY(Require(ParseEncryptionAlgorithm(info, algorithm, cipher),
                   "Failed to decode ContentEncryptionAlgorithmIdentifier."));
    VM_TRY(ReadOctets(info, ciphertext));
    return DecryptContent(algorithm, cipher, ciphertext, plaintext);
  }

  /// For PBES2, leaves `algorithm` at its parameters.
  Status ParseEncryptionAlgorithm(DerFields& fields, DerFields& algorithm, Pkcs12Cipher& cipher) {
    VM_TRY(Require(fields.Enter(algorithm), "Failed to decode algorithm."));
    VM_TRY(Require(algorithm.ReadOid(cipher.oid), "Failed to decode algorithm.algOID"));
    // The salt and count of PBES2 lie deeper, and DecryptContent reads them from `algorithm`.
    if (cipher.oid == oid::kPbes2) return Status::Ok();
    DerFields parameters;
    VM_TRY(Require(algorithm.Enter(parameters), "Failed to decode algorithm.parameters"));
    VM_TRY(Require(parameters.ReadContent(cipher.salt), "Failed to decode algorithm.salt."));
    return Require(parameters.ReadInt(cipher.iterations), "Failed to decode algorithm.iteration.");
  }

  /// An unknown scheme leaves the plaintext empty, for its reader to report.
  Status DecryptContent(DerFields& algorithm, Pkcs12Cipher& cipher, std::string_view ciphertext,
                        ByteString& plaintext) {
    // Noted now, since ReadPbes2Parameters overwrites `cipher.oid`.
    const bool pbes2 = cipher.oid == oid::kPbes2;
    if (pbes2) {
      VM_TRY(ReadPbes2Parameters(algorithm, cipher));
    } else if (!Pkcs12Cipher::IsPkcs12Scheme(cipher.oid)) {
      return Status::Ok();
    }
    VM_TRY(SpendIterations(cipher.iterations));
    cipher.password = out_.password;
    for (const ByteString& form : bmp_forms_) {
      cipher.bmp_password = form;
      const Status status = cipher.Decrypt(ciphertext, plaintext);
      if (status.ok() && IsPaddedSequence(plaintext)) return status;
      // These two errors are what a wrong key tends to give, so the next form gets its turn, as it
      // does after a plaintext that is no SEQUENCE. Any other error ends the search.
      if (status != error::kIncompleteBlock && status != error::kBadPadding) VM_TRY(status);
      // PBES2 uses `password` and not the form, so another round would give the same result.
      if (pbes2) break;
    }
    return error::kWrongPassword;
  }

  Pkcs12Reader& out_;
  ObjectArray<ByteString> bmp_forms_;
  // Shared by the MAC and each encrypted part; it is never refilled during a run.
  int iterations_left_ = kMaxIterationsInFile;
};

}  // namespace

Status Pkcs12Reader::Parse() { return PfxParser(*this).Parse(); }

int Pkcs12Reader::SelectCertificate(std::string_view selector) {
  // Any certificate will do, so the one to sign with: the first whose key the file holds.
  if (selector.empty() || selector == "*") {
    for (size_t i = 0; i < certificates.size(); ++i) {
      if (FindPrivateKey(i)) return selected_index = static_cast<int>(i);
    }
  }
  PointerList<const X509Certificate> list;
  // Filled in the order of `certificates`, so that the index found is valid for both.
  for (const X509Certificate& certificate : certificates) list.push_back(&certificate);
  const int found = X509Codec::FindCertificate(list, selector);
  // A negative result selects index 0 but is still returned as it is, so the caller can tell a
  // miss from a match.
  selected_index = std::max(found, 0);
  return found;
}

int Pkcs12Reader::SelectByEncoded(std::string_view der) {
  for (size_t i = 0; i < certificates.size(); ++i) {
    if (certificates[i].encoded == der) return selected_index = static_cast<int>(i);
  }
  return -1;
}

const AsymmetricKey* Pkcs12Reader::GetSelectedKey() const {
  // A negative index turns into a huge one, fails both range checks and gives null.
  const auto index = static_cast<size_t>(selected_index);
  if (index >= certificates.size()) return index < keys.size() ? &keys[index].key : nullptr;
  const AsymmetricKey* key = FindPrivateKey(index);
  // The pointer leads into this reader's arrays and holds only while they are unchanged.
  return key ? key : &certificates[index].public_key();
}

// A localKeyID only points, and a file may point a certificate at another's key: the key is the
// certificate's only when its public half is the certificate's.
const AsymmetricKey* Pkcs12Reader::FindPrivateKey(size_t index) const {
  const AsymmetricKey& certified = certificates[index].public_key();
  const auto certifies = [&](const AsymmetricKey& key) {
    AsymmetricKey public_key;
    return key.ExtractPublicKey(public_key).ok() && public_key.Equals(certified);
  };
  const std::string_view key_id = certificate_key_ids.GetItem(static_cast<int>(index));
  // Bags without an ID are stored with an empty one, so looking up an empty ID would pair
  // unrelated entries.
  const int paired = key_id.empty() ? -1 : key_key_ids.Find(key_id);
  if (IsValidIndex(keys, paired) && certifies(keys[static_cast<size_t>(paired)].key))
    return &keys[static_cast<size_t>(paired)].key;
  // Reached when the ID is missing, unknown or points to a key that does not fit: every key is
  // then tried by its public half.
  for (const PrivateKeyInfo& info : keys) {
    if (certifies(info.key)) return &info.key;
  }
  return nullptr;
}

Status X509Codec::ReadPfx(std::string_view data, std::string_view password, Pkcs12Reader& reader) {
  if (data.empty()) return error::kDerIncomplete;
  // Data and password must be in place before Parse, which takes both from the reader.
  reader.pfx_data = data;
  reader.password = password;
  return reader.Parse();
}

}  // namespace vellumark
