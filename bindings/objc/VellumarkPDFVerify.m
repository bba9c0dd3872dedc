#import "VellumarkPDFVerify.h"

#import "VellumarkEvents.h"

static const VMComponentAPI kPDFVerifyAPI = VM_COMPONENT_API(PDFVerify);

enum { kPDFVerifyEvents = 10 };

@interface VellumarkPDFVerify ()
- (VMFrame*)vmFrame;
@end

#define VM_EVENT_FRAME [object vmFrame]
VM_SIGNATURE_DISPATCH(PDFVerify)
VM_SINK_IMPL(PDFVerify, kPDFVerifyAPI, kPDFVerifyEvents)

static SEL kPDFVerifySelectors[kPDFVerifyEvents];

@implementation VellumarkPDFVerify

+ (void)initialize {
  VM_SIGNATURE_SELECTORS(kPDFVerifySelectors)
}

VM_FRAME_IMPL(PDFVerify, pdfverify, kPDFVerifyAPI, VM_VERIFY_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFVerifyDelegate, kPDFVerifySelectors)

VM_SIGNATURE_MEMBERS(VERIFY)

- (void)getSignedVersion:(int)signatureIndex {
  VM_CALL_BEGIN
  VMArgInt(&c, signatureIndex);
  VMInvoke(VM_F, &c, VM_VERIFY_DO_GET_SIGNED_VERSION);
}

- (void)unsign:(int)signatureIndex:(int)unsignKind {
  VM_CALL_BEGIN
  VMArgInt(&c, signatureIndex);
  VMArgInt(&c, unsignKind);
  VMInvoke(VM_F, &c, VM_VERIFY_DO_UNSIGN);
}

VM_DO_VOID(verify, VM_VERIFY_DO_VERIFY)

VM_SIGNATURE_FORWARDERS

@end
