/*
 * Hands the input to a PDF decryptor with a fixed password and runs it, ignoring the outcome.
 * Input containing /Recipients first gets the identity's key, which that kind of encryption needs.
 */
#include "component.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  VM_COMPONENT(PDFDecrypt) decryptor;
  // Loading the key costs more than all the rest.
  if (input.find("/Recipients") != input.npos) {
    decryptor.Set(VM_DECRYPT_DECRYPTION_CERT + VM_CERT_STORE_TYPE, cstPEMKeyFile);
    decryptor.Set(VM_DECRYPT_DECRYPTION_CERT + VM_CERT_STORE, IdentityFile());
    Require(decryptor.Set(VM_DECRYPT_DECRYPTION_CERT + VM_CERT_SUBJECT, "*") == 0,
            "the identity file loads");
  }
  decryptor.Set(VM_DECRYPT_PASSWORD, kSeedPassword);
  decryptor.Set(VM_DECRYPT_INPUT_DATA, input);
  decryptor.Do(VM_DECRYPT_DO_DECRYPT);
}

}  // namespace vellumark
