#import "VellumarkPDFVerify.h"

#import "VellumarkEvents.h"

#define VM_EVENT_FRAME [object vmFrame]
VM_EVENT_CLASS(PDFVerify, 10, VM_SIGNATURE_DISPATCH)

@implementation VellumarkPDFVerify

+ (void)initialize {
  VM_SIGNATURE_SELECTORS(kPDFVerifySelectors)
}

VM_FRAME_IMPL(PDFVerify, pdfverify, kPDFVerifyAPI, VM_VERIFY_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFVerifyDelegate, kPDFVerifySelectors)

// generate-members: begin
VM_SIGNATURE_PROPERTIES(VERIFY)
// generate-members: end
// The runtime lists the methods in the order of their definitions: the shared ones stand after
// the shared properties, where the class's method list has always had them.
VM_SIGNATURE_METHODS(VERIFY)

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
