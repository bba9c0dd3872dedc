// CertMgrEngine: the certificates of a store, and the chain and standing of the current one.

#include "certs/pkcs11/session.h"
#include "certs/platform_security_bridge.h"
#include "certs/public_key_ops.h"
#include "components/cert_mgr/cert_mgr_engine.h"
#include "components/event_sink.h"
#include "crypto/hash/digest.h"
#include "validation/certificate_checks.h"
#include "validation/errors.h"

namespace vellumark {
namespace {

// Lists the certificates of a store or token and the chain of the current certificate, checks the
// current one against CRL and OCSP, and signs with its platform key. Each listed certificate
// yields a text line and an event: the line holds subject, issuer, serial and a key flag, parted
// by tabs and ended by CRLF, as in "CN=A", "CN=B", "01", "1". Listing an ordinary store loads into
// certificate_, the member that the chain, the checks and the signing then work on, whereas
// listing a token leaves it alone.
void AppendLine(ByteString& listing, const Certificate& certificate, std::string_view serial,
                bool has_key) {
  listing.Append(Concat(certificate.GetSubject(), '\t', certificate.GetIssuer(), '\t', serial, '\t',
                        has_key ? "1" : "0", "\r\n"));
}

void ListCertificate(const ConfigurableObject& engine, const Certificate& certificate,
                     std::string_view encoded, bool has_key, ByteString& listing) {
  // Held in a local because the event is given a view of this text, which must last until Fire
  // returns.
  const ByteString serial = certificate.GetSerialNumber();
  AppendLine(listing, certificate, serial, has_key);
  Fire(engine, Event::kCertList,
       {EventBytes{encoded}, certificate.GetSubject().view(), certificate.GetIssuer(),
        serial.view(), int{has_key}});
}

}  // namespace

Status CertMgrEngine::ListStoreCertificates(ByteString& listing) {
  if (store_kind() == cstPKCS11 || store_kind() == cstSecurityKey)
    return ListTokenCertificates(listing);
  // Replaces the current certificate with the one that subject_ selects in the working store.
  VM_TRY(FromCertificate(
      certificate_.Load(working_store_, store_password(), subject_, requested_store_kind_)));

  // A copy, since the handler may select the certificate that it is shown.
  const Certificate loaded = certificate_;
  const auto certificates = loaded.store().ListCertificates();
  // Runs from the last certificate of the store to the first.
  for (auto next = certificates.rbegin(); next != certificates.rend(); ++next) {
    const Certificate certificate(**next);
    // The flag compares pointers with the loaded certificate, so an entry other than the loaded
    // one shows 0.
    ListCertificate(*this, certificate, certificate.GetPem(),
                    *next == loaded.X509() && loaded.HasPrivateKey(), listing);
  }
  return Status::Ok();
}

// The host gets the text that names each key, and hands it back as a store of type cstSecurityKey.
Status CertMgrEngine::ListTokenCertificates(ByteString& listing) {
  Pkcs11Session session;
  const Status status =
      session.LoadAllTokens(store_blob(), store_password(), settings().token_label);
  // The code of the failure is kept, and the session supplies its text.
  if (!status.ok()) return SetError(status, session.last_error_text());
  for (const Certificate& entry : session.certificates()) {
    ListCertificate(*this, entry, entry.GetStore(), entry.HasPrivateKey(), listing);
  }
  return Status::Ok();
}

// The trust status is a single result for the whole chain, repeated in each event. The text line
// leaves the serial blank and the flag 0, so it ends in two tabs and "0"; the serial travels in
// the event alone.
Status CertMgrEngine::ShowCertificateChain(ByteString& listing) {
  ObjectArray<Certificate> chain;
  int trust_status = 0;
  VM_TRY(FromCertificate(
      certificate_.GetChain({.trusted_file_stores = ca_certificates_}, chain, trust_status)));
  for (const Certificate& certificate : chain) {
    AppendLine(listing, certificate, "", false);
    Fire(*this, Event::kCertChain,
         {EventBytes{certificate.GetPem()}, certificate.GetSubject().view(),
          certificate.GetIssuer(), certificate.GetSerialNumber().view(), trust_status, 0});
  }
  return Status::Ok();
}

// Built without the trusted file stores that ShowCertificateChain passes. A failure is dropped,
// and the checks get whatever chain was filled in, possibly an empty one.
ObjectArray<Certificate> CertMgrEngine::GetOwnChain() {
  ObjectArray<Certificate> chain;
  int trust_status = 0;
  certificate_.GetChain({}, chain, trust_status).Ignore();
  return chain;
}

Status CertMgrEngine::CheckCrl() {
  // Lives until the function returns, so it spans both the building of the chain and the check.
  const DownloadOperation operation(downloader_);
  ByteString message;
  const Status status =
      ValidationHelpers::CheckCrl(certificate_, GetOwnChain(), downloader_, message);
  // Every CRL failure is reported under this one code, with the detail in the message; CheckOcsp
  // passes on the code that it got.
  return status.ok() ? status : SetError(error::kRevocationCheckFailed, message);
}

Status CertMgrEngine::CheckOcsp() {
  const DownloadOperation operation(downloader_);
  ByteString message;
  const Status status =
      ValidationHelpers::CheckOcsp(certificate_, GetOwnChain(), downloader_, message);
  return status.ok() ? status : SetError(status, message);
}

// Hashes the data with SHA1 and signs the digest, not the data. The hash name given to SignHash
// must stay the one used for the digest.
Status CertMgrEngine::SignWithPlatformKey(std::string_view data, ByteString& signature) {
  const PlatformIdentity identity = PlatformSecurityBridge::CreatePlatformIdentity(certificate_);
  // Returns the bare code, without setting an error text as the checks above do.
  if (!identity.private_key) return error::kNoCertificate;
  ByteString digest;
  VM_TRY(PlatformHash(data, "SHA1", digest));
  return PublicKeyOps::SignHash(*identity.private_key, digest, {.hash_name = "SHA1"}, signature);
}

}  // namespace vellumark
