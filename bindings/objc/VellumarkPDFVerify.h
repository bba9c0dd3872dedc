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
VM_DECLARE_SIGNATURE_PROPERTIES
// generate-members: end

- (void)getSignedVersion:(int)signatureIndex;
- (void)unsign:(int)signatureIndex:(int)unsignKind;
- (void)verify;

VM_DECLARE_SIGNATURE_EVENTS
@end
