// Removes the encryption of PDF documents, opened with a password or a certificate.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFDecryptDelegate <NSObject>
@optional
VM_DECLARE_CRYPT_EVENTS
@end

@interface VellumarkPDFDecrypt : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFDecryptDelegate> m_delegate;
  BOOL m_delegateHas[4];
}
+ (id)pdfdecrypt;
VM_DECLARE_FRAME(VellumarkPDFDecryptDelegate)
// generate-members: begin
VM_DECLARE_CERT(decryptionCert, DecryptionCert)
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_D_TEXT(password)
// generate-members: end

- (void)close;
- (void)decrypt;
- (BOOL)encrypted;
- (void)open;
- (void)reset;

VM_DECLARE_CRYPT_EVENTS
@end
