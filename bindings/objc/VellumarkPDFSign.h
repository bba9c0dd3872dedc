// Signs PDF documents, adds time-stamps and long-term validation data.
#import "VellumarkDeclare.h"

// Every event is optional, so a delegate implements just those it wants, and a sender has to check
// that the delegate responds to an event before calling it.
@protocol VellumarkPDFSignDelegate <NSObject>
@optional
VM_DECLARE_SIGNATURE_EVENTS
@end

@interface VellumarkPDFSign : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkPDFSignDelegate> m_delegate;
  BOOL m_delegateHas[10];
}
+ (id)pdfsign;
// The frame macro takes the name of the delegate protocol. The signature macros are shared with
// VellumarkPDFVerify, so a change to one of them alters both classes.
VM_DECLARE_FRAME(VellumarkPDFSignDelegate)
VM_DECLARE_SIGNATURE_METHODS

// generate-members: begin
VM_DECLARE_SIGNATURE_PROPERTIES
VM_D_TEXT(signatureAuthorName)
VM_D_TEXT(signatureClaimedSigningTime)
VM_D_INT(signatureField)
VM_D_TEXT(signatureHashAlgorithm)
VM_D_INT(signatureProfile)
VM_D_TEXT(signatureReason)
VM_D_INT(signatureType)
VM_D_TEXT(signatureWidgetHeight)
VM_D_TEXT(signatureWidgetOffsetX)
VM_D_TEXT(signatureWidgetOffsetY)
VM_D_TEXT(signatureWidgetPages)
VM_D_TEXT(signatureWidgetWidth)
VM_DECLARE_CERT(signingCert, SigningCert)
VM_D_TEXT(timestampServer)
// generate-members: end

- (void)addAttachment:(NSString*)fileName:(NSString*)description;
- (void)addTimestamp;
- (NSString*)getWidgetProperty:(int)signatureIndex:(NSString*)widgetProperty;
- (void)removeAttachment:(int)index;
- (void)setWidgetProperty:(NSString*)widgetProperty:(NSString*)value;
- (void)sign;
- (void)update;

// The delegate protocol is filled by the same macro, so the class and its delegate declare the
// same events.
VM_DECLARE_SIGNATURE_EVENTS
@end
