#import "VellumarkPDFSign.h"

#import "VellumarkEvents.h"

#define VM_EVENT_FRAME [object vmFrame]
VM_EVENT_CLASS(PDFSign, 10, VM_SIGNATURE_DISPATCH)

@implementation VellumarkPDFSign

+ (void)initialize {
  VM_SIGNATURE_SELECTORS(kPDFSignSelectors)
}

VM_FRAME_IMPL(PDFSign, pdfsign, kPDFSignAPI, VM_SIGN_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkPDFSignDelegate, kPDFSignSelectors)

// generate-members: begin
VM_SIGNATURE_PROPERTIES(SIGN)
// generate-members: end
// The runtime lists the methods in the order of their definitions: the shared ones stand after
// the shared properties, where the class's method list has always had them.
VM_SIGNATURE_METHODS(SIGN)
// generate-members: begin 2
VM_P_TEXT(signatureAuthorName, SignatureAuthorName, VM_SIGN_AUTHOR_NAME)
VM_P_TEXT(signatureClaimedSigningTime, SignatureClaimedSigningTime, VM_SIGN_CLAIMED_SIGNING_TIME)
VM_P_INT(signatureField, SignatureField, VM_SIGN_SIGNATURE_FIELD)
VM_P_TEXT(signatureHashAlgorithm, SignatureHashAlgorithm, VM_SIGN_HASH_ALGORITHM)
VM_P_INT(signatureProfile, SignatureProfile, VM_SIGN_SIGNATURE_PROFILE)
VM_P_TEXT(signatureReason, SignatureReason, VM_SIGN_REASON)
VM_P_INT(signatureType, SignatureType, VM_SIGN_SIGNATURE_TYPE)
VM_P_TEXT(signatureWidgetHeight, SignatureWidgetHeight, VM_SIGN_WIDGET_HEIGHT)
VM_P_TEXT(signatureWidgetOffsetX, SignatureWidgetOffsetX, VM_SIGN_WIDGET_OFFSET_X)
VM_P_TEXT(signatureWidgetOffsetY, SignatureWidgetOffsetY, VM_SIGN_WIDGET_OFFSET_Y)
VM_P_TEXT(signatureWidgetPages, SignatureWidgetPages, VM_SIGN_WIDGET_PAGES)
VM_P_TEXT(signatureWidgetWidth, SignatureWidgetWidth, VM_SIGN_WIDGET_WIDTH)
VM_CERT(signingCert, SigningCert, VM_SIGN_SIGNING_CERT)
VM_P_TEXT(timestampServer, TimestampServer, VM_SIGN_TIMESTAMP_SERVER)
// generate-members: end

VM_ADD_ATTACHMENT(VM_SIGN_DO_ADD_ATTACHMENT)

VM_DO_VOID(addTimestamp, VM_SIGN_DO_ADD_TIMESTAMP)

- (NSString*)getWidgetProperty:(int)signatureIndex:(NSString*)widgetProperty {
  VM_CALL_BEGIN
  VMArgInt(&c, signatureIndex);
  VMArgText(VM_F, &c, widgetProperty);
  VMInvoke(VM_F, &c, VM_SIGN_DO_GET_WIDGET_PROPERTY);
  return VMResultText(VM_F, &c);
}

VM_REMOVE_ATTACHMENT(VM_SIGN_DO_REMOVE_ATTACHMENT)

- (void)setWidgetProperty:(NSString*)widgetProperty:(NSString*)value {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, widgetProperty);
  VMArgText(VM_F, &c, value);
  VMInvoke(VM_F, &c, VM_SIGN_DO_SET_WIDGET_PROPERTY);
}

VM_DO_VOID(sign, VM_SIGN_DO_SIGN)

VM_DO_VOID(update, VM_SIGN_DO_UPDATE)

VM_SIGNATURE_FORWARDERS

@end
