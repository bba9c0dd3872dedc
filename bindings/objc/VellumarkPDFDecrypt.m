#import "VellumarkPDFDecrypt.h"

#import "VellumarkEvents.h"

#define VM_EVENT_FRAME [object vmFrame]
VM_EVENT_CLASS(PDFDecrypt, 4, VM_CRYPT_DISPATCH)

@implementation VellumarkPDFDecrypt

+ (void)initialize {
  VM_CRYPT_SELECTORS(kPDFDecryptSelectors, 1)
}

VM_FRAME_IMPL(PDFDecrypt, pdfdecrypt, kPDFDecryptAPI, VM_DECRYPT_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFDecryptDelegate, kPDFDecryptSelectors)

// generate-members: begin
VM_CERT(decryptionCert, DecryptionCert, VM_DECRYPT_DECRYPTION_CERT)
VM_P_DATA(inputData, InputData, VM_DECRYPT_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_DECRYPT_INPUT_FILE)
VM_P_DATA_R(outputData, VM_DECRYPT_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_DECRYPT_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_DECRYPT_OVERWRITE)
VM_P_TEXT(password, Password, VM_DECRYPT_PASSWORD)
// generate-members: end

VM_DO_VOID(close, VM_DECRYPT_DO_CLOSE)
VM_DO_VOID(decrypt, VM_DECRYPT_DO_DECRYPT)
VM_DO_BOOL(encrypted, VM_DECRYPT_DO_ENCRYPTED)
VM_DO_VOID(open, VM_DECRYPT_DO_OPEN)
VM_DO_VOID(reset, VM_DECRYPT_DO_RESET)

VM_CRYPT_FORWARDERS(VM_CRYPT_EVENT_ERROR)

@end
