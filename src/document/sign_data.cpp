// Signing for a handler, or catching the data that a signer outside the library is to sign.

#include "certs/public_key_ops.h"
#include "document/document.h"

namespace vellumark {

Status PdfDocument::SignData(const Certificate& certificate, std::string_view data,
                             std::string_view hash_name, bool use_pss, ByteString& signature) {
  signature.Clear();
  const SignatureDictionary* pending = FirstPendingSignature();
  if (pending && pending->handler &&
      pending->handler->deferred_mode() == DeferredMode::kSignatureValue) {
    SetPendingSignatureData(data);
    signature = kDeferredPlaceholder;
    return Status::Ok();
  }
  const SignatureScheme scheme{.hash_name = hash_name, .use_pss = use_pss};
  ByteString why;
  if (PublicKeyOps::SignData(certificate, data, scheme, signature, &why).ok()) return Status::Ok();
  if (why.empty()) why = certificate.last_error_text();
  // Such as a certificate whose file holds the key of another certificate only.
  if (why.empty() && !certificate.HasPrivateKey())
    why = "The signing certificate has no private key of its own.";
  return SetError(error::kCannotSignData, Concat("Unable to sign data: ", why));
}

}  // namespace vellumark
