// Verifies the signatures of PDF documents and the chains of their signers.
#import "VellumarkDeclare.h"

@protocol VellumarkPDFVerifyDelegate <NSObject>
@optional
VM_DECLARE_SIGNATURE_EVENTS
@end

@interface VellumarkPDFVerify : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFVerifyDelegate> m_delegate;
  BOOL m_delegateHas[10];
}
+ (id)pdfverify;
VM_DECLARE_FRAME(VellumarkPDFVerifyDelegate)
VM_DECLARE_SIGNATURE_METHODS
// generate-members: begin
VM_DECLARE_ATTACHMENTS
VM_DECLARE_CERT_LIST(blockedCert, BlockedCert)
VM_DECLARE_CERT(decryptionCert, DecryptionCert)
VM_DECLARE_CERT_LIST_R(documentCert, DocumentCert)
VM_DECLARE_FIREWALL
VM_D_DATA(inputData)
VM_D_TEXT(inputFile)
VM_DECLARE_CERT_LIST(knownCert, KnownCert)
VM_D_BOOL(offlineMode)
VM_D_DATA_R(outputData)
VM_D_TEXT(outputFile)
VM_D_BOOL(overwrite)
VM_D_TEXT(password)
VM_DECLARE_PROXY
VM_D_INT(revocationCheck)
VM_DECLARE_SIGNATURES
VM_DECLARE_CERT_LIST(trustedCert, TrustedCert)
VM_D_TEXT(trustedLists)
VM_D_INT(trustSources)
VM_D_INT(validationFlags)
VM_D_INT(validationPolicy)
VM_D_TEXT(validationTime)
// generate-members: end

- (void)getSignedVersion:(int)signatureIndex;
- (void)unsign:(int)signatureIndex:(int)unsignKind;
- (void)verify;

VM_DECLARE_SIGNATURE_EVENTS
@end
