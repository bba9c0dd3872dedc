/*
 * Registers the properties of a certificate in a member table, at numbers counted from a base, so
 * that a component can expose a single certificate or those of a list. No certificate is bound
 * here: each getter and setter asks the caller's locate for it when the host calls. The setters,
 * and the getter of the encoded form, report through PassOn, which hands the error text from the
 * certificate to the root engine.
 */
#include "capi/members.h"
#include "certs/certificate.h"

namespace vellumark {
namespace {

/// The host reads the engine's last error, not the certificate's.
Status PassOn(const PropertyCall& call, Certificate& certificate, Status status) {
  // The copy must come before the clearing below, or the host would read an empty text. On success
  // the engine's own text stays as it is.
  if (!status.ok()) call.root().SetErrorText(certificate.last_error_text());
  certificate.ClearErrorText();
  return status;
}

}  // namespace

void AddCertificateFields(MemberTable& table, int base,
                          const std::function<Certificate&(const PropertyCall&)>& locate,
                          Access access, const std::shared_ptr<const Collection>& collection) {
  const auto field = [&](int offset) -> Property& { return table.properties[base + offset]; };
  // Assigns the whole Property, so it must run before set, is_bytes and collection touch the same
  // entry; a later get would wipe them out.
  const auto get = [&](int offset, auto getter) {
    field(offset) =
        Computed([=](const PropertyCall& call) { return std::invoke(getter, locate(call)); });
  };
  const auto set = [&](int offset, Status (*setter)(Certificate&, const PropertyCall&)) {
    if (access == Access::kReadOnly) return;
    // The capture by value copies locate into the table, which outlives this call. Locate runs
    // twice and must find the same certificate both times, since PassOn reads the text that the
    // setter left there.
    field(offset).set = [=](const PropertyCall& call) {
      return PassOn(call, locate(call), setter(locate(call), call));
    };
  };

  // generate-members: begin Certificate
  get(VM_CERT_EFFECTIVE_DATE, &Certificate::GetEffectiveDate);
  get(VM_CERT_EXPIRATION_DATE, &Certificate::GetExpirationDate);
  get(VM_CERT_EXTENDED_KEY_USAGE, &Certificate::GetExtendedKeyUsage);
  get(VM_CERT_FINGERPRINT, &Certificate::GetFingerprint);
  get(VM_CERT_FINGERPRINT_SHA1, &Certificate::GetFingerprintSha1);
  get(VM_CERT_FINGERPRINT_SHA256, &Certificate::GetFingerprintSha256);
  get(VM_CERT_ISSUER, &Certificate::GetIssuer);
  get(VM_CERT_PRIVATE_KEY, &Certificate::GetPrivateKey);
  get(VM_CERT_PRIVATE_KEY_AVAILABLE, &Certificate::HasPrivateKey);
  get(VM_CERT_PRIVATE_KEY_CONTAINER, [](const Certificate&) { return ""; });
  get(VM_CERT_PUBLIC_KEY, &Certificate::GetPublicKey);
  get(VM_CERT_PUBLIC_KEY_ALGORITHM, &Certificate::GetPublicKeyAlgorithm);
  get(VM_CERT_PUBLIC_KEY_LENGTH, &Certificate::GetPublicKeyLength);
  get(VM_CERT_SERIAL_NUMBER, &Certificate::GetSerialNumber);
  get(VM_CERT_SIGNATURE_ALGORITHM, &Certificate::GetSignatureAlgorithm);
  get(VM_CERT_STORE, &Certificate::GetStore);
  get(VM_CERT_STORE_PASSWORD, &Certificate::GetStorePassword);
  get(VM_CERT_STORE_TYPE, &Certificate::GetStoreType);
  get(VM_CERT_SUBJECT_ALT_NAMES, [](const Certificate& c) { return c.GetSubjectAltNames(); });
  get(VM_CERT_THUMBPRINT_MD5, &Certificate::GetThumbprintMd5);
  get(VM_CERT_THUMBPRINT_SHA1, &Certificate::GetThumbprintSha1);
  get(VM_CERT_THUMBPRINT_SHA256, &Certificate::GetThumbprintSha256);
  get(VM_CERT_USAGE, &Certificate::GetUsage);
  get(VM_CERT_USAGE_FLAGS, &Certificate::GetUsageFlags);
  get(VM_CERT_VERSION, &Certificate::GetVersion);
  get(VM_CERT_SUBJECT, &Certificate::GetSubject);
  // generate-members: end
  field(VM_CERT_ENCODED).get = [locate](PropertyCall& call) {
    ByteString pem;
    VM_TRY(PassOn(call, locate(call), locate(call).GetEncoded(pem)));
    call.Answer(pem);
    return Status::Ok();
  };

  set(VM_CERT_STORE, [](Certificate& c, const PropertyCall& call) {
    c.SetStore(call.Bytes());
    return Status::Ok();
  });
  set(VM_CERT_STORE_PASSWORD, [](Certificate& c, const PropertyCall& call) {
    c.SetStorePassword(call.Text());
    return Status::Ok();
  });
  set(VM_CERT_STORE_TYPE, [](Certificate& c, const PropertyCall& call) {
    c.SetStoreType(static_cast<CertStoreTypes>(call.Int()));
    return Status::Ok();
  });
  set(VM_CERT_SUBJECT,
      [](Certificate& c, const PropertyCall& call) { return c.SetSubject(call.Text()); });
  set(VM_CERT_ENCODED,
      [](Certificate& c, const PropertyCall& call) { return c.SetEncoded(call.Bytes()); });

  field(VM_CERT_STORE).is_bytes = field(VM_CERT_ENCODED).is_bytes = true;
  // The loop ends at VM_CERT_ENCODED, so a field numbered above it would miss the index check. A
  // null collection turns that check off for the whole range.
  for (int offset = 0; offset <= VM_CERT_ENCODED; ++offset) field(offset).collection = collection;
}

}  // namespace vellumark
