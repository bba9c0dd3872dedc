#import "VellumarkPDFEncrypt.h"

#import "VellumarkEvents.h"

#define VM_EVENT_FRAME [object vmFrame]
VM_EVENT_CLASS(PDFEncrypt, 4, VM_CRYPT_DISPATCH)

@implementation VellumarkPDFEncrypt

+ (void)initialize {
  VM_CRYPT_SELECTORS(kPDFEncryptSelectors, 1)
}

VM_FRAME_IMPL(PDFEncrypt, pdfencrypt, kPDFEncryptAPI, VM_ENCRYPT_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFEncryptDelegate, kPDFEncryptSelectors)

// generate-members: begin
VM_P_TEXT(encryptionAlgorithm, EncryptionAlgorithm, VM_ENCRYPT_ALGORITHM)
VM_CERT(encryptionCert, EncryptionCert, VM_ENCRYPT_ENCRYPTION_CERT)
VM_P_BOOL(encryptMetadata, EncryptMetadata, VM_ENCRYPT_ENCRYPT_METADATA)
VM_P_DATA(inputData, InputData, VM_ENCRYPT_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_ENCRYPT_INPUT_FILE)
VM_P_DATA_R(outputData, VM_ENCRYPT_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_ENCRYPT_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_ENCRYPT_OVERWRITE)
VM_P_TEXT(password, Password, VM_ENCRYPT_PASSWORD)
VM_P_INT(permissions, Permissions, VM_ENCRYPT_PERMISSIONS)
// generate-members: end

VM_DO_VOID(close, VM_ENCRYPT_DO_CLOSE)
VM_DO_VOID(encrypt, VM_ENCRYPT_DO_ENCRYPT)
VM_DO_BOOL(encrypted, VM_ENCRYPT_DO_ENCRYPTED)
VM_DO_VOID(open, VM_ENCRYPT_DO_OPEN)
VM_DO_VOID(reset, VM_ENCRYPT_DO_RESET)

VM_CRYPT_FORWARDERS(VM_CRYPT_EVENT_ERROR)

@end
