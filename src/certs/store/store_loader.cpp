// CertificateStore::Load: tries the input as PEM, then as DER, then as the text formats.

#include "certs/store/certificate_store.h"
#include "core/file_handle.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "keys/der_keys.h"
#include "keys/key_encryption.h"
#include "keys/ssh_keys.h"
#include "keys/xml_keys.h"
#include "x509/content_info.h"

namespace vellumark {
namespace {

/// The two kinds under which a format is reported.
struct Kinds {
  CertStoreTypes file;
  CertStoreTypes blob;
};

constexpr Kinds kPfx{cstPFXFile, cstPFXBlob};
constexpr Kinds kPem{cstPEMKeyFile, cstPEMKeyBlob};
constexpr Kinds kP7b{cstP7BFile, cstP7BBlob};
constexpr Kinds kSsh{cstSSHPublicKeyFile, cstSSHPublicKeyBlob};
constexpr Kinds kPpk{cstPPKFile, cstPPKBlob};
constexpr Kinds kXml{cstXMLFile, cstXMLBlob};
constexpr Kinds kJwk{cstJWKFile, cstJWKBlob};
constexpr Kinds kToken{cstSecurityKey, cstSecurityKey};

constexpr std::string_view kBinaryInput = "binary ASN.1 input data";
constexpr std::string_view kTextInput = "ASCII input data";

// The texts of a store that cannot be opened, whole so that a line of a log leads here.
constexpr std::string_view kNothingLoaded = "The certificate store could not be opened (0x2).";
constexpr std::string_view kKeyHalvesDifferText =
    "The private key does not belong to the public key beside it, or its point is not on its "
    "curve.";
constexpr std::string_view kCertificateOfAnotherKeyText =
    "The certificate of the key file holds another key than the file's.";
constexpr std::string_view kUnsupportedAlgorithm =
    "The certificate store could not be opened (Unsupported Algorithm).";
constexpr std::string_view kFipsRefusal =
    "The certificate store could not be opened (Unsupported certificate in FIPS mode).";
constexpr std::string_view kWrongPassword =
    "The certificate store could not be opened (Wrong password).";
/// Followed by the key's type and ")."; the key is sound, but not one that can sign here.
constexpr std::string_view kUnsupportedKeyType =
    "The certificate store could not be opened (Unsupported private key type ";

using Text = std::string_view;

/// A label whose block holds one key.
struct KeyLabel {
  std::string_view label;
  Status (*read)(Text body, Text password, AsymmetricKey& key);
  /// Whether a certificate in the same text is joined with the key.
  bool joins_certificate = false;
  /// Whether the body may be encrypted as a DEK-Info header says.
  bool traditional = false;
};

template <Status (*Read)(Text, AsymmetricKey&)>
Status WithoutPassword(Text body, Text, AsymmetricKey& key) {
  return Read(body, key);
}

template <bool Encrypted>
Status ReadPkcs8(Text body, Text password, AsymmetricKey& key) {
  return CertKeyUtil::ReadPkcs8Key(body, Encrypted, password, key);
}

Status ReadRsaOrPkcs8(Text body, Text password, AsymmetricKey& key) {
  const Status status = CertKeyUtil::ReadRsaKeyDer(body, key);
  if (status.ok() || CertKeyUtil::ReadPkcs8Key(body, !password.empty(), password, key).ok()) {
    return Status::Ok();
  }
  return status;
}

constexpr KeyLabel kKeyLabels[] = {
    {pem_label::kSsh2PrivateKey, CertKeyUtil::ReadSsh2PrivateKey},
    {pem_label::kSsh2PublicKey, WithoutPassword<CertKeyUtil::ReadSshPublicKey>},
    {pem_label::kOpenSshPrivateKey, CertKeyUtil::ReadOpenSshPrivateKey},
    {pem_label::kEncryptedPrivateKey, ReadPkcs8<true>, true},
    {pem_label::kPrivateKey, ReadPkcs8<false>, true},
    {pem_label::kPublicKey, WithoutPassword<CertKeyUtil::ReadPublicKeyInfo>},
    {pem_label::kRsaPrivateKey, ReadRsaOrPkcs8, true, true},
    {pem_label::kDsaPrivateKey, WithoutPassword<CertKeyUtil::ReadDsaKeyDer>, true, true},
    {pem_label::kEcPrivateKey, WithoutPassword<CertKeyUtil::ReadEcKeyDer>, true, true},
    {pem_label::kRsaPublicKey, WithoutPassword<CertKeyUtil::ReadRsaPublicKeyDer>, false, true},
    {pem_label::kDsaPublicKey, WithoutPassword<CertKeyUtil::ReadDsaPublicKeyDer>, false, true},
};

class StoreLoader {
 public:
  StoreLoader(CertificateStore& store, Text input, bool is_file, Text password,
              StoreLoadReport& report)
      : store_(store), input_(input), is_file_(is_file), password_(password), report_(report) {}

  CertStoreTypes kind() const { return is_file_ ? kinds_.file : kinds_.blob; }

  Status Load() {
    if (!CertKeyUtil::IsWholeDer(input_)) {
      ByteString error;
      ObjectArray<PemEntry> blocks = CertKeyUtil::ReadPemBlocks(input_, &error);
      if (error.StartsWith(CertKeyUtil::kPemBodyTooLarge)) {
        Log(error);
        return Fail(error::kCannotOpenStore, kNothingLoaded);
      }
      if (!blocks.empty()) return LoadPem(blocks);
    }
    VM_TRY(LoadBinary());
    if (store_.items().empty()) VM_TRY(LoadText());
    if (!store_.items().empty()) return Status::Ok();
    if (first_error_ == error::kUnknownAlgorithm) {
      return Fail(first_error_, kUnsupportedAlgorithm);
    }
    return Fail(error::kCannotOpenStore, kNothingLoaded);
  }

 private:
  Status Fail(Status status, Text text) {
    report_.error_text = text;
    return status;
  }

  /// A key that was read but cannot serve refuses the store, not the password, and says why: a
  /// certificate loaded without its key would only fail later, at signing.
  Status RefuseKeyType(Text type) {
    Log(Concat("Unsupported private key type: ", type));
    report_.error_text = Concat(kUnsupportedKeyType, type, ").");
    return error::kCannotOpenStore;
  }

  /// The words for a key whose parts do not belong together, or empty.
  static Text MismatchText(Status status) {
    if (status == error::kKeyHalvesDiffer) return kKeyHalvesDifferText;
    return status == error::kCertificateOfAnotherKey ? kCertificateOfAnotherKeyText : Text{};
  }

  /// Words the two failures that have a text of their own.
  Status Explain(Status status) {
    if (status == error::kUnknownAlgorithm) {
      return Fail(error::kCannotOpenStore, kUnsupportedAlgorithm);
    }
    if (status == error::kFipsRefused) return Fail(status, kFipsRefusal);
    return status;
  }

  void Log(Text line) { report_.log.Append(Concat(line, "\r\n")); }

  /// Logs an attempt, remembers its kind or its failure, and says whether it succeeded. `as_what`
  /// is such as "as KeyStore".
  bool Attempt(Status status, Text input, Text as_what, Kinds kinds) {
    Log(Concat(status.ok() ? "Successfully parsed " : "Failed to parse ", input, ' ', as_what,
               '.'));
    return Remember(status, kinds);
  }
  /// The same for a PEM block of that label.
  bool AttemptPem(Status status, Text label, Text as_what, Kinds kinds) {
    Log(Concat(status.ok() ? "Successfully parsed PEM(" : "Failed to parse PEM(", label, ") ",
               as_what, '.'));
    return Remember(status, kinds);
  }
  bool Remember(Status status, Kinds kinds) {
    if (status.ok()) kinds_ = kinds;
    if (first_error_.ok()) first_error_ = status;
    return status.ok();
  }

  /// For the input as a whole, or for the PEM block of `label`.
  bool Report(Status status, Text input, Text label, Text as_what, Kinds kinds) {
    return label.empty() ? Attempt(status, input, as_what, kinds)
                         : AttemptPem(status, label, as_what, kinds);
  }

  /// `label` is that of the PEM block, or empty for the binary input.
  bool TryCertificate(Text der, Text label) {
    X509Certificate certificate;
    Status status = X509Codec::ParseCertificate(der, certificate);
    // Bytes after the certificate would be carried along unseen by anyone who checks it.
    if (status.ok() && certificate.encoded.size() != der.size()) status = error::kDerMalformed;
    if (status.ok()) store_.Add(std::move(certificate));
    return Report(status, kBinaryInput, label, "as X509 certificate", kPem);
  }

  bool TryP7b(Text der, Text label) {
    Pkcs7CertBag bag;
    const Status status = X509Codec::ReadP7b(der, bag);
    if (status.ok()) {
      bag.OrderChain();
      store_.Add(std::move(bag));
    }
    return Report(status, kBinaryInput, label, "as P7B certificate", kP7b);
  }

  Status LoadPem(ObjectArray<PemEntry>& blocks) {
    Log("Parsed PEM input data successfully.");
    for (PemEntry& block : blocks) {
      Log(Concat("PEM tag: ", block.label));
      VM_TRY(LoadBlock(block));
    }
    if (has_private_key_) store_.PairKeysWithCertificates();
    if (const auto* pair = store_.Current<KeyCertPair>()) {
      kinds_ = kPem;
      if (blocks.size() == 2) JoinAsPfx(*pair);
    }
    return store_.items().empty() ? Explain(first_error_) : Status::Ok();
  }

  // A lone key and its certificate are selected and exported as those of a PFX are.
  void JoinAsPfx(KeyCertPair pair) {
    Pkcs12Reader pfx;
    pfx.password = password_;
    pfx.keys.push_back({.key = std::move(pair.key)});
    pfx.certificates.push_back(std::move(pair.certificate));
    store_.Reset();
    store_.Add(std::move(pfx));
  }

  Status LoadBlock(PemEntry& block) {
    for (const KeyLabel& row : kKeyLabels) {
      if (block.label == row.label) return LoadKeyBlock(block, row);
    }
    if (block.label == "PKCS7" || block.label == "PKCS #7 SIGNED DATA") {
      TryP7b(block.body, "PKCS7");
    } else if (block.label == pem_label::kCertificate) {
      TryCertificate(block.body, pem_label::kCertificate);
    } else if (block.label == pem_label::kSecurityKey) {
      SecurityKeyDescriptor descriptor;
      VM_TRY(descriptor.Parse(input_));
      store_.Add(std::move(descriptor));
      AttemptPem(Status::Ok(), pem_label::kSecurityKey, "as PKCS#11 Certificate", kToken);
    } else {
      Log(Concat("Unknown PEM tag (", block.label, ") was ignored."));
    }
    return Status::Ok();
  }

  Status LoadKeyBlock(PemEntry& block, const KeyLabel& row) {
    if (row.traditional) {
      const Status status = KeyEncryption::DecryptPemBody(block.headers, password_, block.body);
      if (status == error::kUnknownAlgorithm || status == error::kFipsRefused) {
        return Explain(status);
      }
      if (!status.ok()) {
        Log("Failed to decrypt PEM data.");
        if (first_error_.ok()) first_error_ = status;
        return Status::Ok();
      }
    }
    AsymmetricKey key;
    const Text shown =
        row.label == pem_label::kEncryptedPrivateKey ? pem_label::kPrivateKey : row.label;
    const Status status = row.read(block.body, password_, key);
    if (AttemptPem(status, shown, "as KeyStore", kPem)) {
      store_.Add(std::move(key));
      has_private_key_ |= row.joins_certificate;
      return Status::Ok();
    }
    if (status == error::kCannotOpenStore && row.label == pem_label::kOpenSshPrivateKey) {
      return Fail(status, kCostlyOpenSshKeyText);
    }
    const Text refused = RefusedPkcs8Type(block, row);
    return refused.empty() ? Status::Ok() : RefuseKeyType(refused);
  }

  /// The type of a PKCS#8 key that could not be read because of what it is.
  Text RefusedPkcs8Type(const PemEntry& block, const KeyLabel& row) const {
    if (row.label == pem_label::kPrivateKey) return X509Codec::RefusedPrivateKeyType(block.body);
    ByteString decrypted;
    if (row.label != pem_label::kEncryptedPrivateKey ||
        !KeyEncryption::DecryptPkcs8(block.body, password_, decrypted).ok()) {
      return {};
    }
    return X509Codec::RefusedPrivateKeyType(decrypted);
  }

  Status LoadBinary() {
    ByteString der = input_;
    if (X509Codec::LooksLikeBase64(der)) VM_TRY(der.DecodeBase64());

    Pkcs12Reader pfx;
    const Status status = X509Codec::ReadPfx(der, password_, pfx);
    if (status == error::kFipsRefused) return Explain(status);
    if (status == error::kWrongPassword) return Fail(error::kCannotOpenStore, kWrongPassword);
    if (!pfx.refused_key_type.empty()) return RefuseKeyType(pfx.refused_key_type);
    if (Attempt(status, kBinaryInput, "as PFX certificate", kPfx)) {
      store_.Add(std::move(pfx));
    } else if (!TryCertificate(der, "")) {
      TryP7b(der, "");
    }
    return Status::Ok();
  }

  Status LoadText() {
    ObjectArray<X509Certificate> certificates;
    ObjectArray<AsymmetricKey> keys;
    const Status xml = CertKeyUtil::ReadXmlKeys(input_, certificates, keys);
    if (Attempt(xml, kTextInput, "as XML", kXml)) {
      for (X509Certificate& certificate : certificates) store_.Add(std::move(certificate));
      for (AsymmetricKey& key : keys) store_.Add(std::move(key));
      return Status::Ok();
    }
    if (const Text why = MismatchText(xml); !why.empty()) return Fail(error::kCannotOpenStore, why);

    // The reader words a failure only when the file is a PuTTY key.
    AsymmetricKey key;
    const Status status = CertKeyUtil::ReadPpkKey(input_, password_, key, report_.error_text);
    if (Attempt(status, kTextInput, "as PPK", kPpk)) store_.Add(std::move(key));
    if (status.ok() || !report_.error_text.empty()) return status;

    JsonWebKey jwk;
    const Status json = jwk.Parse(input_);
    if (Attempt(json, kTextInput, "as JWK", kJwk)) {
      store_.Add(std::move(jwk));
    } else if (const Text why = MismatchText(json); !why.empty()) {
      return Fail(error::kCannotOpenStore, why);
    } else if (!input_.starts_with("ssh-")) {
      TrySshPublicKey(input_);
    } else {
      for (Text rest = input_, line; !rest.empty();) {
        SplitAtAny(rest, "\r\n", line);
        if (!StringUtil::Trim(line).empty()) TrySshPublicKey(StringUtil::Trim(line));
      }
    }
    return Status::Ok();
  }

  void TrySshPublicKey(Text line) {
    AsymmetricKey key;
    if (Attempt(CertKeyUtil::ReadSshPublicKey(line, key), kTextInput, "as Openssh public key",
                kSsh)) {
      store_.Add(std::move(key));
    }
  }

  CertificateStore& store_;
  Text input_;
  bool is_file_;
  Text password_;
  StoreLoadReport& report_;
  Kinds kinds_{cstUser, cstUser};
  Status first_error_;
  bool has_private_key_ = false;
};

}  // namespace

Status CertificateStore::Load(std::string_view data, bool may_be_file, std::string_view password,
                              StoreLoadReport* report) {
  constexpr size_t kMaxPathLength = 1023;
  StoreLoadReport unread;
  if (!report) report = &unread;
  report->error_text.Clear();
  Reset();

  ByteString content;
  const bool is_file = may_be_file && data.size() <= kMaxPathLength && FileHandle::IsReadable(data);
  if (is_file) {
    report->log.Append(Concat("Input data is a file: ", data, "\r\n"));
    VM_TRY(FileHandle::ReadFile(data, content));
  }

  StoreLoader loader(*this, is_file ? content.view() : data, is_file, password, *report);
  VM_TRY(loader.Load());
  kind_ = loader.kind();
  password_ = password;
  return Status::Ok();
}

}  // namespace vellumark
