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
  ByteString token_error;
  if (PublicKeyOps::SignData(certificate, data, scheme, signature, &token_error).ok())
    return Status::Ok();
  return SetError(
      error::kCannotSignData,
      Concat("Unable to sign data: ",
             token_error.empty() ? certificate.last_error_text().view() : token_error.view()));
}

}  // namespace vellumark
