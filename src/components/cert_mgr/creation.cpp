// CertMgrEngine: new certificates and keys.

#include "asn1/der/der_buffer.h"
#include "asn1/der/oids.h"
#include "components/cert_mgr/cert_mgr_engine.h"
#include "core/replacement_file.h"
#include "keys/pem.h"
#include "x509/extensions.h"

namespace vellumark {

// Checks the validity, gathers the template and its extensions, then leaves the key and the store
// to CreatePfxStore or CreatePublicStore, depending on the kind of store asked for.
Status CertMgrEngine::CreateCertificate(std::string_view subject, int serial_number) {
  // A log handler may change the settings.
  const Settings settings = settings_;
  // A SerialNumber setting wins over the argument. Otherwise the number is written in hex: 255
  // becomes "ff", and -1 becomes "ffffffff" because it is taken as unsigned.
  ByteString serial = serial_number_;
  if (serial.empty()) serial.Format("%x", static_cast<unsigned>(serial_number));
  LogInfo(Concat("Creating certificate using internal security API:\n\tSubject: ", subject,
                 "\n\tSerial Number : ", serial, "\n\tValidity Offset : ", settings.validity_offset,
                 "\n\tValidity Time: ", settings.validity_time,
                 "\n\tIssuer: null\n\tCSP: null\n\tKey Length: ", settings.key_length,
                 "\n\tSignature Algorithm: ", settings.signature_algorithm,
                 "\n\tPublic Key Algorithm: ", settings.public_key_algorithm));

  // RFC 5280 section 4.1.2.5: a validity ends after it begins.
  if (settings.validity_time < 1 || settings.validity_time <= settings.validity_offset) {
    // Both values count from now. An offset of 30 with a time of 10 would begin on day 30 and end
    // on day 10, so it is refused, as is an equal pair; 0 and 365 pass.
    return SetError(error::kInvalidParameter,
                    Concat("Create certificate failed. A certificate valid for ",
                           settings.validity_time, " days from an offset of ",
                           settings.validity_offset, " days would end before it begins."));
  }
  CertificateTemplate content{.subject = subject,
                              .serial_hex = serial,
                              .not_before_days = settings.validity_offset,
                              .not_after_days = settings.validity_time,
                              .hash_name = settings.signature_algorithm};
  VM_TRY(BuildExtensions(content.extensions));
  // The kind the host asked for, since store_kind() may hold one detected in an earlier load.
  const CertStoreTypes kind = requested_store_kind_;
  // Relies on the order of the enumeration: each kind from cstUser to cstPFXBlob gets a PFX,
  // including the system stores.
  if (kind >= cstUser && kind <= cstPFXBlob) return CreatePfxStore(content);
  if (kind == cstPEMKeyFile || kind == cstP7BFile) return CreatePublicStore(content);
  return SetError(error::kUnsupportedStoreType,
                  Concat("Create certificate failed. Unsupport certificate store type: ",
                         static_cast<int>(kind)));
}

// Adds an extension for each setting that is filled in, in the order alternative names, key usage,
// extended key usage. The first error ends the creation before any key is made.
Status CertMgrEngine::BuildExtensions(ObjectArray<X509Extension>& extensions) {
  if (!settings_.subject_alt_names.empty()) {
    DerBuffer der;
    ByteString why;
    Status status = X509Codec::EncodeSubjectAltName(settings_.subject_alt_names, der, &why);
    // The encoder writes a whole extension, which is parsed back into its parts. The two
    // extensions below fill in the OID and the value directly.
    if (status.ok()) status = X509Codec::ParseExtension(der, extensions.emplace_back());
    if (!status.ok()) {
      return SetError(status, Concat("Failed to encode SubjectAltNames extension.",
                                     why.empty() ? "" : " ", why));
    }
  }
  // Zero and negative flags both mean that no extension is added.
  if (settings_.usage_flags > 0) {
    extensions.push_back(
        {.oid = oid::kKeyUsage, .value = X509Codec::EncodeKeyUsage(settings_.usage_flags)});
    // EncodeKeyUsage has no status; an empty value is how its failure shows.
    if (extensions.back().value.empty())
      return SetError(error::kDerEncode, "Failed to encode KeyUsage extension.");
  }
  if (!settings_.extended_key_usage.empty()) {
    // Added first so that the encoder can write straight into the element's value.
    extensions.push_back({.oid = oid::kExtendedKeyUsage});
    const Status status =
        X509Codec::EncodeExtendedKeyUsage(settings_.extended_key_usage, extensions.back().value);
    if (!status.ok()) return SetError(status, "Failed to encode ExtendedKeyUsage extension.");
  }
  return Status::Ok();
}

Status CertMgrEngine::CreatePfxStore(const CertificateTemplate& content) {
  LogInfo("Creating PFX certificate and setting it to the Certificate property.");
  ByteString pfx;
  const Status status = X509Codec::CreateCertificatePfx(
      content, settings_.public_key_algorithm, settings_.key_length, store_password(),
      MakeExportOptions("PFX").pfx_algorithms, pfx);
  if (!status.ok()) return SetError(status, "Failed to create PFX certificate.");
  // The PFX is loaded back with the password it was made with before anything is written, so one
  // that does not open never reaches the file.
  VM_TRY(AdoptCreatedStore(pfx, store_password(), cstPFXBlob));

  if (requested_store_kind_ == cstPFXFile) return WriteCreatedStore(pfx, FileAccess::kOwnerOnly);
  // The blob becomes the working store, so a later SetCertSubject selects from the new PFX. For
  // cstUser and the other system store, the result exists just as the current certificate.
  if (requested_store_kind_ == cstPFXBlob) working_store_ = std::move(pfx);
  return Status::Ok();
}

// These stores hold the certificate alone; its key is kept nowhere.
Status CertMgrEngine::CreatePublicStore(const CertificateTemplate& content) {
  AsymmetricKey key;
  X509Certificate certificate;
  Status status = X509Codec::GenerateKey(settings_.public_key_algorithm, settings_.key_length, key);
  if (!status.ok()) return SetError(status, "Failed to crate key.");
  status = X509Codec::CreateCertificate(key, content, certificate);
  if (!status.ok()) return SetError(status, "Failed to create X509 certificate.");

  ByteString store;
  if (requested_store_kind_ == cstPEMKeyFile) {
    LogInfo("Creating X509 certificate and setting it to the Certificate property.");
    store = CertKeyUtil::EncodePem(certificate.encoded, pem_label::kCertificate);
    // Loaded from memory as a blob, although the host asked for a file, and with no password
    // because there is no key in it.
    VM_TRY(AdoptCreatedStore(store, "", cstPEMKeyBlob));
  } else {
    LogInfo("Creating P7B certificate and setting it to the Certificate property.");
    status = X509Codec::WriteP7B({certificate}, store);
    if (!status.ok()) return SetError(status, "Failed to create P7B certificate.");
    VM_TRY(AdoptCreatedStore(store, "", cstP7BBlob));
  }
  // Shared access is enough for a store without a private key; the PFX file is for its owner only.
  return WriteCreatedStore(store, FileAccess::kShared);
}

Status CertMgrEngine::AdoptCreatedStore(std::string_view store, std::string_view password,
                                        CertStoreTypes type) {
  // Loading replaces the current certificate, and "*" accepts whatever entry the new store holds.
  const Status status = certificate_.Load(store, password, "*", type);
  LogStoreContent("Created certificate content", store, /*may_be_file=*/false);
  return status.ok() ? status
                     : SetError(status, "Failed to set created certificate to Cert property.");
}

Status CertMgrEngine::WriteCreatedStore(std::string_view store, FileAccess access) {
  // With no store named there is no file to write, and creation still succeeds: the new
  // certificate is then just the current one.
  if (working_store_.empty() || working_store_.EqualsNoCase(kNoStoreName)) return Status::Ok();
  LogInfo(Concat("Writing newly created certificate data to file: ", working_store_, '.'));
  ReplacementFile file;
  // Access for the owner alone means here that the content holds a private key, so the secret flag
  // follows from it.
  const ReplacementOptions options{.access = access, .secret = access == FileAccess::kOwnerOnly};
  constexpr std::string_view kFailed = "Failed to export the certificate to cert store: ";
  if (!file.Open(working_store_, options).ok()) {
    return SetError(error::kCannotOpenForWriting, Concat(kFailed, file.ErrorText()));
  }
  // A failed write stops before Commit. Both failures give the same status, and the file's own
  // text tells them apart.
  if (!file.Write(store).ok() || !file.Commit().ok()) {
    return SetError(error::kWriteFailed, Concat(kFailed, file.ErrorText()));
  }
  return Status::Ok();
}

Status CertMgrEngine::CreateKey(std::string_view key_name) {
  constexpr int kLengthWhenUnset = 1024;
  // The old key goes first, so after a failure the CreatedKey setting answers an empty text and
  // not the key of an earlier call.
  created_key_ = {};
  AsymmetricKey key;
  // A length of 0 becomes 1024. The setting starts at 2048, so this applies when the host has set
  // it to 0.
  const int length = settings_.key_length != 0 ? settings_.key_length : kLengthWhenUnset;
  const Status status = X509Codec::GenerateKey(settings_.public_key_algorithm, length, key);
  if (!status.ok()) return SetError(status, "Failed to crate key.");
  key.AddAttribute("__KEY_NAME__", key_name);
  // Stored last, once the key is complete with its name.
  created_key_ = std::move(key);
  return Status::Ok();
}

}  // namespace vellumark
