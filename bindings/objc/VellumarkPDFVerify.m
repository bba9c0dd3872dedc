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

// generate-members: begin
VM_ATTACHMENTS(VM_VERIFY_ATTACHMENT_COUNT)
VM_CERT_LIST(blockedCert, BlockedCert, VM_VERIFY_BLOCKED_CERT_COUNT)
VM_CERT(decryptionCert, DecryptionCert, VM_VERIFY_DECRYPTION_CERT)
VM_CERT_LIST_R(documentCert, DocumentCert, VM_VERIFY_DOCUMENT_CERT_COUNT)
VM_FIREWALL(VM_VERIFY_FIREWALL)
VM_P_DATA(inputData, InputData, VM_VERIFY_INPUT_DATA)
VM_P_TEXT(inputFile, InputFile, VM_VERIFY_INPUT_FILE)
VM_CERT_LIST(knownCert, KnownCert, VM_VERIFY_KNOWN_CERT_COUNT)
VM_P_BOOL(offlineMode, OfflineMode, VM_VERIFY_OFFLINE_MODE)
VM_P_DATA_R(outputData, VM_VERIFY_OUTPUT_DATA)
VM_P_TEXT(outputFile, OutputFile, VM_VERIFY_OUTPUT_FILE)
VM_P_BOOL(overwrite, Overwrite, VM_VERIFY_OVERWRITE)
VM_P_TEXT(password, Password, VM_VERIFY_PASSWORD)
VM_PROXY(VM_VERIFY_PROXY)
VM_P_INT(revocationCheck, RevocationCheck, VM_VERIFY_REVOCATION_CHECK)
VM_SIGNATURES(VM_VERIFY_SIGNATURE_COUNT)
VM_CERT_LIST(trustedCert, TrustedCert, VM_VERIFY_TRUSTED_CERT_COUNT)
VM_P_TEXT(trustedLists, TrustedLists, VM_VERIFY_TRUSTED_LISTS)
VM_P_INT(trustSources, TrustSources, VM_VERIFY_TRUST_SOURCES)
VM_P_INT(validationFlags, ValidationFlags, VM_VERIFY_VALIDATION_FLAGS)
VM_P_INT(validationPolicy, ValidationPolicy, VM_VERIFY_VALIDATION_POLICY)
VM_P_TEXT(validationTime, ValidationTime, VM_VERIFY_VALIDATION_TIME)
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
