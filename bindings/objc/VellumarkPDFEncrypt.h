// Encrypts PDF documents with a password or for certificate recipients.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFEncryptDelegate <NSObject>
@optional
VM_DECLARE_CRYPT_EVENTS
@end

@interface VellumarkPDFEncrypt : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFEncryptDelegate> m_delegate;
  BOOL m_delegateHas[4];
}
+ (id)pdfencrypt;
VM_DECLARE_FRAME(VellumarkPDFEncryptDelegate)
// generate-members: begin
VM_D_TEXT(encryptionAlgorithm)
VM_DECLARE_CERT(encryptionCert, EncryptionCert)
VM_D_BOOL(encryptMetadata)
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_D_TEXT(password)
VM_D_INT(permissions)
// generate-members: end

- (void)close;
- (void)encrypt;
- (BOOL)encrypted;
- (void)open;
- (void)reset;

VM_DECLARE_CRYPT_EVENTS
@end
