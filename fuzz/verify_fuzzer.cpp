/*
 * Opens the input as a PDF in the PDFVerify component, verifies it, reads the signature's
 * properties by consecutive ids, then extracts a signed version and unsigns. Only a failed open
 * ends the run early.
 */
#include "component.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  VM_COMPONENT(PDFVerify) verifier;
  verifier.Set(VM_VERIFY_OFFLINE_MODE, 1);
  verifier.Set(VM_VERIFY_PASSWORD, kSeedPassword);
  verifier.Set(VM_VERIFY_INPUT_DATA, input);
  if (verifier.Do(VM_VERIFY_DO_OPEN) != 0) return;
  verifier.Do(VM_VERIFY_DO_VERIFY);

  for (int field = 0; field <= VM_SIGNATURE_WIDGET_WIDTH; ++field) {
    Vellumark_PDFVerify_Get(verifier.handle(), VM_VERIFY_SIGNATURE + field, 0, nullptr, nullptr);
  }
  verifier.Do(VM_VERIFY_DO_GET_SIGNED_VERSION, 0);
  verifier.Do(VM_VERIFY_DO_UNSIGN, 0, 0);
  verifier.Do(VM_VERIFY_DO_CLOSE);
}

}  // namespace vellumark
