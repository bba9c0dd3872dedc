/*
 * Has the PDFSign component sign the input as a document, offline and with no validation policy.
 * Only the identity has to load; the outcome of signing is ignored.
 */
#include "component.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  VM_COMPONENT(PDFSign) signer;
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_STORE_TYPE, cstPEMKeyFile);
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_STORE, IdentityFile());
  Require(signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_SUBJECT, "*") == 0, "the identity file loads");
  signer.Set(VM_SIGN_OFFLINE_MODE, 1);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.Set(VM_SIGN_PASSWORD, kSeedPassword);
  signer.Set(VM_SIGN_INPUT_DATA, input);
  signer.Do(VM_SIGN_DO_SIGN);
}

}  // namespace vellumark
