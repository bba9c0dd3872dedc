/*
 * Carries a host's calls across the library boundary to an inner S/MIME component and carries its
 * events back. One heap object holds both that component and the event sink registered with it, so
 * work goes inward through the methods and reports come outward through the sink to the host's
 * listener. Settings, messages and certificates live in the inner component alone; the one thing
 * kept beside it is the borrowed listener. Status results become plain integers on the way out,
 * with 0 for success, and the matching text is read from the inner component afterwards.
 */
#include "family/api/smime.h"

#include "family/smime/smime_component.h"

namespace vellumark::family {
namespace {

// The installed header stands alone, so it repeats the component's operations; this ties the two.
using Operation = SmimeComponent::Operation;
using Inner = ::vellumark::SmimeComponent;
// Compares by number, since the two operation types are unrelated and only their values cross the
// boundary.
constexpr bool Same(Operation outer, int inner) { return static_cast<int>(outer) == inner; }
// `Do` passes an operation on as a bare number, so a value that differed between the two headers
// would start another operation without any error. Here such a difference stops the build instead.
// An operation added to the public enum needs its own line in this list, because the check covers
// only the pairs written out.
static_assert(Same(Operation::kReset, Inner::kReset) &&
                  Same(Operation::kEncrypt, Inner::kEncrypt) &&
                  Same(Operation::kSign, Inner::kSign) &&
                  Same(Operation::kSignAndEncrypt, Inner::kSignAndEncrypt) &&
                  Same(Operation::kDecrypt, Inner::kDecrypt) &&
                  Same(Operation::kVerifySignature, Inner::kVerifySignature) &&
                  Same(Operation::kDecryptAndVerifySignature, Inner::kDecryptAndVerifySignature) &&
                  Same(Operation::kGetRecipientInfo, Inner::kGetRecipientInfo) &&
                  Same(Operation::kGetSignerCertInfo, Inner::kGetSignerCertInfo) &&
                  Same(Operation::kDecompress, Inner::kDecompress),
              "the public operations differ from the component's");

}  // namespace

/// The component, and the sink that hands its events to the host's.
struct SmimeComponent::Impl final : SmimeEventSink {
  // Without a listener the event is dropped here; the inner component keeps its sink either way
  // and needs no check of its own.
  void Error(int code, std::string_view description) override {
    if (events != nullptr) events->Error(code, description);
  }
  // The views are handed on without a copy, so a listener that wants the texts after it returns
  // should copy them.
  void RecipientDetails(std::string_view issuer, std::string_view serial_number,
                        std::string_view subject_key_identifier,
                        std::string_view encryption_algorithm) override {
    if (events == nullptr) return;
    events->RecipientDetails(issuer, serial_number, subject_key_identifier, encryption_algorithm);
  }
  void SignerDetails(std::string_view issuer, std::string_view serial_number,
                     std::string_view subject_key_identifier,
                     std::string_view certificate) override {
    if (events == nullptr) return;
    events->SignerDetails(issuer, serial_number, subject_key_identifier, certificate);
  }

  /// Loads `certificate` from its store; a failure's text becomes the component's.
  int Load(Certificate& certificate, int store_type, std::string_view store,
           std::string_view password, std::string_view subject) {
    // The store type is cast without a range check; a number outside the enum reaches
    // `Certificate::Load` as it is.
    const Status status =
        certificate.Load(store, password, subject, static_cast<CertStoreTypes>(store_type));
    // The text of a failure sits in the certificate, which may be a local of the caller that is
    // about to go, while `last_error()` reads only the component. A success leaves the component's
    // text untouched, so the returned code, not the text, tells whether the load worked.
    if (!status.ok()) component.SetErrorText(certificate.last_error_text());
    return status.code();
  }

  // Overwrites `der` on failure too, with whatever `out` then holds, so the caller's earlier bytes
  // never survive the call.
  int Encoded(Certificate& certificate, std::string& der) {
    ByteString out;
    const Status status = certificate.GetEncoded(out);
    if (!status.ok()) component.SetErrorText(certificate.last_error_text());
    der.assign(out.view());
    return status.code();
  }

  ::vellumark::SmimeComponent component;
  // Borrowed from the host, which must keep the listener alive or set null before it goes.
  SmimeEvents* events = nullptr;
};

// The sink is registered once, by address. That address holds for the object's whole life because
// `Impl` sits on the heap and the public class cannot be copied.
SmimeComponent::SmimeComponent() : impl_(std::make_unique<Impl>()) {
  impl_->component.set_events(impl_.get());
}

// Defined here, where `Impl` is a complete type; the header only declares it, and `unique_ptr`
// cannot delete an incomplete type.
SmimeComponent::~SmimeComponent() = default;

int SmimeComponent::Do(Operation operation) {
  return impl_->component.Do(static_cast<int>(operation)).code();
}

int SmimeComponent::Config(std::string_view statement) {
  return impl_->component.DoConfig(statement).code();
}
std::string_view SmimeComponent::config_answer() const { return impl_->component.config_answer(); }
std::string_view SmimeComponent::last_error() const { return impl_->component.last_error_text(); }
// Swaps only the pointer that the sink reads at each event; the registration made in the
// constructor stays as it is.
void SmimeComponent::set_events(SmimeEvents* events) { impl_->events = events; }

// Loads straight into the component's own certificate, with no temporary between, unlike
// `AddRecipientCert`.
int SmimeComponent::SetCertificate(int store_type, std::string_view store,
                                   std::string_view password, std::string_view subject) {
  return impl_->Load(impl_->component.certificate, store_type, store, password, subject);
}
// The certificate is loaded into a local first and joins the list only after success, so a failed
// call leaves the recipients as they were. Nothing looks for duplicates: the same certificate
// given twice is listed twice.
int SmimeComponent::AddRecipientCert(int store_type, std::string_view store,
                                     std::string_view password, std::string_view subject) {
  Certificate recipient;
  if (const int code = impl_->Load(recipient, store_type, store, password, subject); code != 0) {
    return code;
  }
  impl_->component.recipient_certs.push_back(std::move(recipient));
  return 0;
}
void SmimeComponent::ClearRecipientCerts() { impl_->component.recipient_certs.clear(); }
int SmimeComponent::SetSignerCert(int store_type, std::string_view store, std::string_view password,
                                  std::string_view subject) {
  return impl_->Load(impl_->component.signer_cert, store_type, store, password, subject);
}
// Encodes the certificate that `SetSignerCert` loads into; the overload with an index asks the
// component for one from its own list instead.
int SmimeComponent::GetSignerCertEncoded(std::string& der) {
  return impl_->Encoded(impl_->component.signer_cert, der);
}
int SmimeComponent::signer_cert_count() const { return impl_->component.GetSignerCertCount(); }
// The component itself answers here, so there is no separate certificate whose error text must be
// carried over. As in `Encoded`, `der` is replaced whatever the outcome.
int SmimeComponent::GetSignerCertEncoded(int index, std::string& der) {
  ByteString out;
  const Status status = impl_->component.GetSignerCertEncoded(index, out);
  der.assign(out.view());
  return status.code();
}

void SmimeComponent::SetInputMessage(std::string_view message) {
  impl_->component.input_message.Assign(message);
}
// A view into the component's own buffer, not a copy; the other text getters hand out views as
// well.
std::string_view SmimeComponent::input_message() const { return impl_->component.input_message; }
void SmimeComponent::SetInputFile(std::string_view path) {
  impl_->component.input_file.Assign(path);
}
std::string_view SmimeComponent::input_file() const { return impl_->component.input_file; }
void SmimeComponent::SetInputHeaders(std::string_view headers) {
  impl_->component.SetInputHeaders(headers);
}
std::string_view SmimeComponent::input_headers() const { return impl_->component.input_headers(); }
std::string_view SmimeComponent::output_message() const { return impl_->component.output_message; }
void SmimeComponent::SetOutputFile(std::string_view path) {
  impl_->component.output_file.Assign(path);
}
std::string_view SmimeComponent::output_file() const { return impl_->component.output_file; }
std::string_view SmimeComponent::output_headers() const {
  return impl_->component.output_headers();
}
void SmimeComponent::SetInternalHeaders(std::string_view headers) {
  impl_->component.internal_headers.Assign(headers);
}
std::string_view SmimeComponent::internal_headers() const {
  return impl_->component.internal_headers;
}

// The getter may give back a different text from the one set here, since a known name is held as
// its OID; compare against the OID, not the name.
void SmimeComponent::SetEncryptionAlgorithm(std::string_view name) {
  impl_->component.SetEncryptionAlgorithm(name);
}
std::string_view SmimeComponent::encryption_algorithm() const {
  return impl_->component.encryption_algorithm();
}
void SmimeComponent::SetSignatureHashAlgorithm(std::string_view name) {
  impl_->component.SetSignatureHashAlgorithm(name);
}
std::string_view SmimeComponent::signature_hash_algorithm() const {
  return impl_->component.signature_hash_algorithm();
}
void SmimeComponent::set_detached_signature(bool detached) {
  impl_->component.detached_signature = detached;
}
bool SmimeComponent::detached_signature() const { return impl_->component.detached_signature; }
void SmimeComponent::set_overwrite(bool overwrite) { impl_->component.overwrite = overwrite; }
bool SmimeComponent::overwrite() const { return impl_->component.overwrite; }

}  // namespace vellumark::family
