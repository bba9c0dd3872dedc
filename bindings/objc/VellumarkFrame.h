// What the eight component classes share: the table of one component's C functions, the state of
// an object over a handle, the conversions, the accessor and method forms, the event sink and the
// host services of the socket watchers. A class is an NSObject over one VMFrame; the macros at the
// end stamp its frame members, so that every class behaves the same.
#ifndef VELLUMARK_FRAME_H_
#define VELLUMARK_FRAME_H_

#import <Foundation/Foundation.h>

#import "VellumarkDeclare.h"
#import "VellumarkRunLoop.h"
#include "vellumark.h"

struct VMComponentAPI {
  const char* name;
  void* (*create)(VellumarkEventCallback, void*, const char*, int);
  int (*destroy)(void*);
  void* (*get)(void*, int, int, int*, int64_t*);
  int (*set)(void*, int, int, const void*, int);
  int (*call)(void*, int, int, void**, int*, int64_t*);
  const char* (*last_error)(void*);
  int (*last_error_code)(void*);
  int (*set_last_error)(void*, int, const char*);
  int (*event_error_code)(void*);
  int (*set_event_error)(void*, int, const char*);
};

#define VM_COMPONENT_API(C)                                                                        \
  {                                                                                                \
#C, Vellumark_##C##_Create, Vellumark_##C##_Destroy, Vellumark_##C##_Get, Vellumark_##C##_Set, \
        Vellumark_##C##_Do, Vellumark_##C##_GetLastError, Vellumark_##C##_GetLastErrorCode,        \
        Vellumark_##C##_SetLastErrorAndCode, Vellumark_##C##_GetEventErrorCode,                    \
        Vellumark_##C##_SetEventErrorAndCode                                                       \
  }

/// The longest byte value that crosses the C interface, whose lengths are signed 32-bit.
#define VM_MAX_BYTES 2147483647LL

extern NSString* const VMCannotConvertText;
extern NSString* const VMTooLargeText;

// ---- Frame ----
void VMFrameInit(VMFrame* f, const VMComponentAPI* api, id object, VellumarkEventCallback sink);
void VMFrameEnd(VMFrame* f);
BOOL VMRaiseOn(const VMFrame* f);
void VMRaiseLastError(const VMFrame* f);
NSString* VMLastError(const VMFrame* f);

// ---- Conversions ----
NSStringEncoding VMCodePage(const VMFrame* f);
NSString* VMCText(const VMFrame* f, const char* text, NSStringEncoding encoding);
NSString* VMEventText(const VMFrame* f, const char* text);
NSString* VMBytesText(const VMFrame* f, const void* bytes, unsigned long long length);
/// The text in the code page, owned by the autorelease pool. When it cannot be converted this
/// raises while the switch is on; with it off it records -1 and the text as the last error and
/// sets `*refused`. Nil gives null.
const char* VMToC(const VMFrame* f, NSString* text, BOOL* refused);
/// As VMToC, but never raises nor refuses: what the code page cannot hold becomes a substitute.
const char* VMToCLossy(const VMFrame* f, NSString* text);
int VMToBuffer(const VMFrame* f, NSString* text, char* buffer, int size);
NSDate* VMTicksToDate(long long ticks);
long long VMDateToTicks(NSDate* date);

// ---- Accessor forms ----
NSString* VMGetText(const VMFrame* f, int number, int index);
NSString* VMGetBytesText(const VMFrame* f, int number, int index);
NSData* VMGetData(const VMFrame* f, int number, int index, BOOL raises);
int VMGetInt(const VMFrame* f, int number, int index);
BOOL VMGetBool(const VMFrame* f, int number, int index);
long long VMGetLong(const VMFrame* f, int number, int index);
void VMSetText(const VMFrame* f, int number, int index, NSString* value);
void VMSetBytesText(const VMFrame* f, int number, int index, NSString* value);
void VMSetData(const VMFrame* f, int number, int index, NSData* value);
void VMSetInt(const VMFrame* f, int number, int index, int value);
void VMSetBool(const VMFrame* f, int number, int index, BOOL value);
void VMSetLong(const VMFrame* f, int number, int index, long long value);

// ---- Method form ----
enum { kVMMaxArguments = 8 };
typedef struct VMCall {
  void* argv[kVMMaxArguments + 1];
  int lengths[kVMMaxArguments + 1];
  int argc;
  BOOL refused;  // an argument could not be passed; the failure is recorded already
  BOOL failed;   // _Do answered non-zero
} VMCall;
void VMArgText(const VMFrame* f, VMCall* c, NSString* value);
void VMArgData(const VMFrame* f, VMCall* c, NSData* value);
void VMArgInt(VMCall* c, int value);
void VMArgBool(VMCall* c, BOOL value);
/// Calls the method unless an argument was refused; raises after a failure while the switch is on.
void VMInvoke(const VMFrame* f, VMCall* c, int method);
NSString* VMResultText(const VMFrame* f, const VMCall* c);
NSData* VMResultData(const VMCall* c);
int VMResultInt(const VMCall* c);
/// All 64 bits of the result slot.
long long VMResultLong(const VMCall* c);
BOOL VMResultBool(const VMCall* c);

// ---- Event sink ----
/// Decodes event `event` and sends it to the object; names the event in `*name` before sending.
typedef void (*VMEventDispatch)(id object, int event, void** argv, int* lengths, NSString** name);
int VMSinkRun(id object, VMFrame* f, int event, int event_count, void** argv, int* lengths,
              VMEventDispatch dispatch, VMSocketCallBack callback);
/// Answers a socket watcher's readiness to the component, as method 2002.
void VMSocketReady(const VMComponentAPI* api, VMSocketRef watcher, void* handle);
void VMReportEventException(id object, const VMFrame* f, id exception, NSString* name, BOOL send);
/// The exception that a thrown object stands for.
NSException* VMAsException(id thrown);

// ---- Event argument decoding ----
#define VM_EV_INT(k) ((int)(intptr_t)argv[k])
#define VM_EV_BOOL(k) ((BOOL)(argv[k] != NULL))
#define VM_EV_TEXT(k) VMEventText(VM_EVENT_FRAME, (const char*)argv[k])
/// Event data is lent: valid while the handler runs. A missing pointer or a negative count gives
/// empty data.
static inline NSData* VMEventData(void** argv, int* lengths, int k) {
  const int length = argv[k] && lengths && lengths[k] > 0 ? lengths[k] : 0;
  return [NSData dataWithBytesNoCopy:(length ? argv[k] : (void*)"")
                              length:(NSUInteger)length
                        freeWhenDone:NO];
}
#define VM_EV_DATA(k) VMEventData(argv, lengths, k)
/// An out-parameter: the core reads the low 32 bits of the slot back.
static inline int VMSlotLow(void** argv, int k) { return (int)(intptr_t)argv[k]; }
static inline void VMStoreLow(void** argv, int k, int value) {
  const uintptr_t high = (uintptr_t)argv[k] & ~(uintptr_t)0xFFFFFFFFu;
  argv[k] = (void*)(high | (uintptr_t)(uint32_t)value);
}

// ---- Accessors, stamped into a class whose frame is the instance variable m_frame ----
// clang-format off
#define VM_F (&m_frame)
#define VM_P_TEXT_R(n, num) - (NSString*)n { return VMGetText(VM_F, num, 0); }
#define VM_P_TEXT(n, N, num) VM_P_TEXT_R(n, num) - (void)set##N:(NSString*)v { VMSetText(VM_F, num, 0, v); }
#define VM_P_BYTES_R(n, num) - (NSString*)n { return VMGetBytesText(VM_F, num, 0); } - (NSData*)n##B { return VMGetData(VM_F, num, 0, NO); }
#define VM_P_BYTES(n, N, num) VM_P_BYTES_R(n, num) - (void)set##N:(NSString*)v { VMSetBytesText(VM_F, num, 0, v); } - (void)set##N##B:(NSData*)v { VMSetData(VM_F, num, 0, v); }
#define VM_P_DATA_R(n, num) - (NSData*)n { return VMGetData(VM_F, num, 0, YES); }
#define VM_P_DATA(n, N, num) VM_P_DATA_R(n, num) - (void)set##N:(NSData*)v { VMSetData(VM_F, num, 0, v); }
#define VM_P_INT_R(n, num) - (int)n { return VMGetInt(VM_F, num, 0); }
#define VM_P_INT(n, N, num) VM_P_INT_R(n, num) - (void)set##N:(int)v { VMSetInt(VM_F, num, 0, v); }
#define VM_P_BOOL_R(n, num) - (BOOL)n { return VMGetBool(VM_F, num, 0); }
#define VM_P_BOOL(n, N, num) VM_P_BOOL_R(n, num) - (void)set##N:(BOOL)v { VMSetBool(VM_F, num, 0, v); }
#define VM_P_LONG_R(n, num) - (long long)n { return VMGetLong(VM_F, num, 0); }
#define VM_P_LONG(n, N, num) VM_P_LONG_R(n, num) - (void)set##N:(long long)v { VMSetLong(VM_F, num, 0, v); }

#define VM_I_TEXT_R(n, num) - (NSString*)n:(int)i { return VMGetText(VM_F, num, i); }
#define VM_I_TEXT(n, N, num) VM_I_TEXT_R(n, num) - (void)set##N:(int)i :(NSString*)v { VMSetText(VM_F, num, i, v); }
#define VM_I_BYTES_R(n, num) - (NSString*)n:(int)i { return VMGetBytesText(VM_F, num, i); } - (NSData*)n##B:(int)i { return VMGetData(VM_F, num, i, NO); }
#define VM_I_BYTES(n, N, num) VM_I_BYTES_R(n, num) - (void)set##N:(int)i :(NSString*)v { VMSetBytesText(VM_F, num, i, v); } - (void)set##N##B:(int)i :(NSData*)v { VMSetData(VM_F, num, i, v); }
#define VM_I_INT_R(n, num) - (int)n:(int)i { return VMGetInt(VM_F, num, i); }
#define VM_I_INT(n, N, num) VM_I_INT_R(n, num) - (void)set##N:(int)i :(int)v { VMSetInt(VM_F, num, i, v); }
#define VM_I_BOOL_R(n, num) - (BOOL)n:(int)i { return VMGetBool(VM_F, num, i); }
#define VM_I_BOOL(n, N, num) VM_I_BOOL_R(n, num) - (void)set##N:(int)i :(BOOL)v { VMSetBool(VM_F, num, i, v); }
#define VM_I_LONG_R(n, num) - (long long)n:(int)i { return VMGetLong(VM_F, num, i); }

// The same for a group's field at its number: alone (P), at an index (I), and a writable field of a
// read-only list (I_WRITE_R).
#define VM_P_READ(kind, n, num) VM_P_##kind##_R(n, num)
#define VM_P_WRITE(kind, n, N, num) VM_P_##kind(n, N, num)
#define VM_I_READ(kind, n, num) VM_I_##kind##_R(n, num)
#define VM_I_WRITE(kind, n, N, num) VM_I_##kind(n, N, num)
#define VM_I_WRITE_R(kind, n, N, num) VM_I_##kind##_R(n, num)

// ---- The groups, written from their table ----
// generate-members: begin Certificate
#define VM_CERT_FIELDS(p, P, base, READ, WRITE) \
  READ(TEXT, p##EffectiveDate, (base) + VM_CERT_EFFECTIVE_DATE) \
  READ(TEXT, p##ExpirationDate, (base) + VM_CERT_EXPIRATION_DATE) \
  READ(TEXT, p##ExtendedKeyUsage, (base) + VM_CERT_EXTENDED_KEY_USAGE) \
  READ(TEXT, p##Fingerprint, (base) + VM_CERT_FINGERPRINT) \
  READ(TEXT, p##FingerprintSHA1, (base) + VM_CERT_FINGERPRINT_SHA1) \
  READ(TEXT, p##FingerprintSHA256, (base) + VM_CERT_FINGERPRINT_SHA256) \
  READ(TEXT, p##Issuer, (base) + VM_CERT_ISSUER) \
  READ(TEXT, p##PrivateKey, (base) + VM_CERT_PRIVATE_KEY) \
  READ(BOOL, p##PrivateKeyAvailable, (base) + VM_CERT_PRIVATE_KEY_AVAILABLE) \
  READ(TEXT, p##PrivateKeyContainer, (base) + VM_CERT_PRIVATE_KEY_CONTAINER) \
  READ(TEXT, p##PublicKey, (base) + VM_CERT_PUBLIC_KEY) \
  READ(TEXT, p##PublicKeyAlgorithm, (base) + VM_CERT_PUBLIC_KEY_ALGORITHM) \
  READ(INT, p##PublicKeyLength, (base) + VM_CERT_PUBLIC_KEY_LENGTH) \
  READ(TEXT, p##SerialNumber, (base) + VM_CERT_SERIAL_NUMBER) \
  READ(TEXT, p##SignatureAlgorithm, (base) + VM_CERT_SIGNATURE_ALGORITHM) \
  WRITE(BYTES, p##Store, P##Store, (base) + VM_CERT_STORE) \
  WRITE(TEXT, p##StorePassword, P##StorePassword, (base) + VM_CERT_STORE_PASSWORD) \
  WRITE(INT, p##StoreType, P##StoreType, (base) + VM_CERT_STORE_TYPE) \
  READ(TEXT, p##SubjectAltNames, (base) + VM_CERT_SUBJECT_ALT_NAMES) \
  READ(TEXT, p##ThumbprintMD5, (base) + VM_CERT_THUMBPRINT_MD5) \
  READ(TEXT, p##ThumbprintSHA1, (base) + VM_CERT_THUMBPRINT_SHA1) \
  READ(TEXT, p##ThumbprintSHA256, (base) + VM_CERT_THUMBPRINT_SHA256) \
  READ(TEXT, p##Usage, (base) + VM_CERT_USAGE) \
  READ(INT, p##UsageFlags, (base) + VM_CERT_USAGE_FLAGS) \
  READ(TEXT, p##Version, (base) + VM_CERT_VERSION) \
  WRITE(TEXT, p##Subject, P##Subject, (base) + VM_CERT_SUBJECT) \
  WRITE(BYTES, p##Encoded, P##Encoded, (base) + VM_CERT_ENCODED)
#define VM_CERT(p, P, b) \
  VM_CERT_FIELDS(p, P, b, VM_P_READ, VM_P_WRITE)
#define VM_CERT_LIST(p, P, count) \
  VM_P_INT(p##Count, P##Count, count) \
  VM_CERT_FIELDS(p, P, (count) + 1, VM_I_READ, VM_I_WRITE)
#define VM_CERT_LIST_R(p, P, count) \
  VM_P_INT_R(p##Count, count) \
  VM_CERT_FIELDS(p, P, (count) + 1, VM_I_READ, VM_I_WRITE_R)
// generate-members: end

// generate-members: begin PDFAttachment
#define VM_ATTACHMENTS(count) \
  VM_P_INT(attachmentCount, AttachmentCount, count) \
  VM_I_TEXT(attachmentContentType, AttachmentContentType, (count) + 1 + VM_ATTACHMENT_CONTENT_TYPE) \
  VM_I_TEXT(attachmentCreationDate, AttachmentCreationDate, (count) + 1 + VM_ATTACHMENT_CREATION_DATE) \
  VM_I_BYTES(attachmentData, AttachmentData, (count) + 1 + VM_ATTACHMENT_DATA) \
  VM_I_TEXT(attachmentDescription, AttachmentDescription, (count) + 1 + VM_ATTACHMENT_DESCRIPTION) \
  VM_I_TEXT(attachmentFileName, AttachmentFileName, (count) + 1 + VM_ATTACHMENT_FILE_NAME) \
  VM_I_TEXT(attachmentModificationDate, AttachmentModificationDate, (count) + 1 + VM_ATTACHMENT_MODIFICATION_DATE) \
  VM_I_TEXT(attachmentName, AttachmentName, (count) + 1 + VM_ATTACHMENT_NAME) \
  VM_I_LONG_R(attachmentSize, (count) + 1 + VM_ATTACHMENT_SIZE)
// generate-members: end

// generate-members: begin Firewall
#define VM_FIREWALL(b) \
  VM_P_BOOL(firewallAutoDetect, FirewallAutoDetect, (b) + VM_FIREWALL_AUTO_DETECT) \
  VM_P_INT(firewallType, FirewallType, (b) + VM_FIREWALL_TYPE) \
  VM_P_TEXT(firewallHost, FirewallHost, (b) + VM_FIREWALL_HOST) \
  VM_P_TEXT(firewallPassword, FirewallPassword, (b) + VM_FIREWALL_PASSWORD) \
  VM_P_INT(firewallPort, FirewallPort, (b) + VM_FIREWALL_PORT) \
  VM_P_TEXT(firewallUser, FirewallUser, (b) + VM_FIREWALL_USER)
// generate-members: end
// generate-members: begin Proxy
#define VM_PROXY(b) \
  VM_P_INT(proxyAuthScheme, ProxyAuthScheme, (b) + VM_PROXY_AUTH_SCHEME) \
  VM_P_BOOL(proxyAutoDetect, ProxyAutoDetect, (b) + VM_PROXY_AUTO_DETECT) \
  VM_P_TEXT(proxyPassword, ProxyPassword, (b) + VM_PROXY_PASSWORD) \
  VM_P_INT(proxyPort, ProxyPort, (b) + VM_PROXY_PORT) \
  VM_P_TEXT(proxyServer, ProxyServer, (b) + VM_PROXY_SERVER) \
  VM_P_INT(proxySSL, ProxySSL, (b) + VM_PROXY_SSL) \
  VM_P_TEXT(proxyUser, ProxyUser, (b) + VM_PROXY_USER)
// generate-members: end

// generate-members: begin PDFSignature
#define VM_SIGNATURES(count) \
  VM_P_INT_R(PDFSignatureCount, count) \
  VM_I_TEXT_R(PDFSignatureAuthorName, (count) + 1 + VM_SIGNATURE_AUTHOR_NAME) \
  VM_I_INT_R(PDFSignatureChainValidationDetails, (count) + 1 + VM_SIGNATURE_CHAIN_VALIDATION_DETAILS) \
  VM_I_INT_R(PDFSignatureChainValidationResult, (count) + 1 + VM_SIGNATURE_CHAIN_VALIDATION_RESULT) \
  VM_I_TEXT_R(PDFSignatureClaimedSigningTime, (count) + 1 + VM_SIGNATURE_CLAIMED_SIGNING_TIME) \
  VM_I_LONG_R(PDFSignatureCoverageEndsAt, (count) + 1 + VM_SIGNATURE_COVERAGE_ENDS_AT) \
  VM_I_TEXT_R(PDFSignatureHashAlgorithm, (count) + 1 + VM_SIGNATURE_HASH_ALGORITHM) \
  VM_I_INT_R(PDFSignatureProfile, (count) + 1 + VM_SIGNATURE_PROFILE) \
  VM_I_TEXT_R(PDFSignatureReason, (count) + 1 + VM_SIGNATURE_REASON) \
  VM_I_INT_R(PDFSignatureType, (count) + 1 + VM_SIGNATURE_TYPE) \
  VM_I_INT_R(PDFSignatureSignerCertIndex, (count) + 1 + VM_SIGNATURE_SIGNER_CERT_INDEX) \
  VM_I_INT_R(PDFSignatureTimestampCertIndex, (count) + 1 + VM_SIGNATURE_TIMESTAMP_CERT_INDEX) \
  VM_I_BOOL_R(PDFSignatureTimestamped, (count) + 1 + VM_SIGNATURE_TIMESTAMPED) \
  VM_I_TEXT_R(PDFSignatureValidatedSigningTime, (count) + 1 + VM_SIGNATURE_VALIDATED_SIGNING_TIME) \
  VM_I_INT_R(PDFSignatureValidationResult, (count) + 1 + VM_SIGNATURE_VALIDATION_RESULT) \
  VM_I_TEXT_R(PDFSignatureWidgetHeight, (count) + 1 + VM_SIGNATURE_WIDGET_HEIGHT) \
  VM_I_TEXT_R(PDFSignatureWidgetOffsetX, (count) + 1 + VM_SIGNATURE_WIDGET_OFFSET_X) \
  VM_I_TEXT_R(PDFSignatureWidgetOffsetY, (count) + 1 + VM_SIGNATURE_WIDGET_OFFSET_Y) \
  VM_I_TEXT_R(PDFSignatureWidgetPages, (count) + 1 + VM_SIGNATURE_WIDGET_PAGES) \
  VM_I_TEXT_R(PDFSignatureWidgetWidth, (count) + 1 + VM_SIGNATURE_WIDGET_WIDTH)
// generate-members: end

// ---- Methods ----
#define VM_CALL_BEGIN VMCall c; memset(&c, 0, sizeof c);
#define VM_DO_VOID(sel, num) - (void)sel { VM_CALL_BEGIN VMInvoke(VM_F, &c, num); }
#define VM_DO_TEXT(sel, num) - (NSString*)sel { VM_CALL_BEGIN VMInvoke(VM_F, &c, num); return VMResultText(VM_F, &c); }
#define VM_DO_BOOL(sel, num) - (BOOL)sel { VM_CALL_BEGIN VMInvoke(VM_F, &c, num); return VMResultBool(&c); }
#define VM_DO_INT(sel, num) - (int)sel { VM_CALL_BEGIN VMInvoke(VM_F, &c, num); return VMResultInt(&c); }

// ---- Methods that several classes hold, each at its own number ----
#define VM_GET_PAGE_PROPERTY(num) \
  - (NSString*)getPageProperty:(int)pageIndex :(NSString*)pageProperty { \
    VM_CALL_BEGIN VMArgInt(&c, pageIndex); VMArgText(VM_F, &c, pageProperty); \
    VMInvoke(VM_F, &c, num); return VMResultText(VM_F, &c); \
  }
#define VM_ADD_ATTACHMENT(num) \
  - (void)addAttachment:(NSString*)fileName :(NSString*)description { \
    VM_CALL_BEGIN VMArgText(VM_F, &c, fileName); VMArgText(VM_F, &c, description); VMInvoke(VM_F, &c, num); \
  }
#define VM_REMOVE_ATTACHMENT(num) \
  - (void)removeAttachment:(int)index { VM_CALL_BEGIN VMArgInt(&c, index); VMInvoke(VM_F, &c, num); }
#define VM_SAVE_ATTACHMENT(num) \
  - (void)saveAttachment:(int)index :(NSString*)fileName { \
    VM_CALL_BEGIN VMArgInt(&c, index); VMArgText(VM_F, &c, fileName); VMInvoke(VM_F, &c, num); \
  }
// The text style of what PDFEdit and PDFForm add next.
#define VM_SET_FONT(num) \
  - (void)setFont:(NSString*)name :(NSString*)size :(NSString*)style :(NSString*)color { \
    VM_CALL_BEGIN VMArgText(VM_F, &c, name); VMArgText(VM_F, &c, size); VMArgText(VM_F, &c, style); \
    VMArgText(VM_F, &c, color); VMInvoke(VM_F, &c, num); \
  }

// ---- The properties that PDFSign and PDFVerify share, at the numbers VM_<P>_... of each ----
// generate-members: begin SignatureProperties
#define VM_SIGNATURE_PROPERTIES(P) \
  VM_ATTACHMENTS(VM_##P##_ATTACHMENT_COUNT) \
  VM_CERT_LIST(blockedCert, BlockedCert, VM_##P##_BLOCKED_CERT_COUNT) \
  VM_CERT(decryptionCert, DecryptionCert, VM_##P##_DECRYPTION_CERT) \
  VM_CERT_LIST_R(documentCert, DocumentCert, VM_##P##_DOCUMENT_CERT_COUNT) \
  VM_FIREWALL(VM_##P##_FIREWALL) \
  VM_P_DATA(inputData, InputData, VM_##P##_INPUT_DATA) \
  VM_P_TEXT(inputFile, InputFile, VM_##P##_INPUT_FILE) \
  VM_CERT_LIST(knownCert, KnownCert, VM_##P##_KNOWN_CERT_COUNT) \
  VM_P_BOOL(offlineMode, OfflineMode, VM_##P##_OFFLINE_MODE) \
  VM_P_DATA_R(outputData, VM_##P##_OUTPUT_DATA) \
  VM_P_TEXT(outputFile, OutputFile, VM_##P##_OUTPUT_FILE) \
  VM_P_BOOL(overwrite, Overwrite, VM_##P##_OVERWRITE) \
  VM_P_TEXT(password, Password, VM_##P##_PASSWORD) \
  VM_PROXY(VM_##P##_PROXY) \
  VM_P_INT(revocationCheck, RevocationCheck, VM_##P##_REVOCATION_CHECK) \
  VM_SIGNATURES(VM_##P##_SIGNATURE_COUNT) \
  VM_CERT_LIST(trustedCert, TrustedCert, VM_##P##_TRUSTED_CERT_COUNT) \
  VM_P_TEXT(trustedLists, TrustedLists, VM_##P##_TRUSTED_LISTS) \
  VM_P_INT(trustSources, TrustSources, VM_##P##_TRUST_SOURCES) \
  VM_P_INT(validationFlags, ValidationFlags, VM_##P##_VALIDATION_FLAGS) \
  VM_P_INT(validationPolicy, ValidationPolicy, VM_##P##_VALIDATION_POLICY) \
  VM_P_TEXT(validationTime, ValidationTime, VM_##P##_VALIDATION_TIME)
// generate-members: end

// ---- The methods that PDFSign and PDFVerify share, at the numbers VM_<P>_DO_... of each ----
#define VM_SIGNATURE_METHODS(P) \
  VM_DO_VOID(close, VM_##P##_DO_CLOSE) \
  VM_DO_BOOL(encrypted, VM_##P##_DO_ENCRYPTED) \
  VM_GET_PAGE_PROPERTY(VM_##P##_DO_GET_PAGE_PROPERTY) \
  VM_DO_VOID(interrupt, VM_##P##_DO_INTERRUPT) \
  VM_DO_VOID(open, VM_##P##_DO_OPEN) \
  VM_DO_VOID(reset, VM_##P##_DO_RESET) \
  VM_SAVE_ATTACHMENT(VM_##P##_DO_SAVE_ATTACHMENT) \
  VM_DO_BOOL(signed, VM_##P##_DO_SIGNED)

// ---- The frame: creation, destruction, errors, the switch, the version and the conversions ----
#define VM_FRAME_IMPL(Comp, factory, API_, configNumber) \
  + (id)factory { return [[[self alloc] init] autorelease]; } \
  - (id)init { \
    self = [super init]; \
    if (!self) return nil; \
    VMFrameInit(VM_F, &API_, self, Comp##_cSink); \
    return self; \
  } \
  - (void)dealloc { VMFrameEnd(VM_F); [super dealloc]; } \
  - (VMFrame*)vmFrame { return VM_F; } \
  - (NSString*)lastError { return VMLastError(VM_F); } \
  - (int)lastErrorCode { return m_frame.api->last_error_code(m_frame.m_pObj); } \
  - (int)eventErrorCode { return m_frame.api->event_error_code(m_frame.m_pObj); } \
  - (BOOL)raiseNSException { return m_frame.m_raiseNSException; } \
  - (void)setRaiseNSException:(BOOL)value { m_frame.m_raiseNSException = value; } \
  - (NSString*)VERSION { \
    return VMCText(VM_F, m_frame.api->get(m_frame.m_pObj, VM_VERSION, 0, NULL, NULL), VMCodePage(VM_F)); \
  } \
  - (NSString*)config:(NSString*)s { \
    VM_CALL_BEGIN VMArgText(VM_F, &c, s); VMInvoke(VM_F, &c, configNumber); return VMResultText(VM_F, &c); \
  } \
  - (NSStringEncoding)innerGetCodePage { return VMCodePage(VM_F); } \
  - (NSString*)stringWithCStringWithCheck:(const char*)text encoding:(NSStringEncoding)encoding { \
    return VMCText(VM_F, text, encoding); \
  } \
  - (NSString*)getNSStringFromBytes:(const void*)bytes :(unsigned long long)length { \
    return VMBytesText(VM_F, bytes, length); \
  } \
  - (const char*)nsstringToCString:(NSString*)text { return VMToC(VM_F, text, NULL); } \
  - (int)nsstringToSPtr:(NSString*)text :(char*)buffer :(int)size { return VMToBuffer(VM_F, text, buffer, size); } \
  - (NSDate*)longLongToNSDate:(long long)ticks { return VMTicksToDate(ticks); } \
  - (long long)nsdateToLongLong:(NSDate*)date { return VMDateToTicks(date); } \
  - (void)reportEventException:(NSException*)exception :(NSString*)name :(BOOL)send { \
    VMReportEventException(self, VM_F, exception, name, send); \
  }

// The delegate and its flags: m_delegate, and m_delegateHas[] in event-number order, computed
// when the delegate is set from the table of selectors.
#define VM_DELEGATE_IMPL(Protocol, selectors) \
  - (id<Protocol>)delegate { return m_delegate; } \
  - (void)setDelegate:(id<Protocol>)delegate { \
    for (size_t k = 0; k < sizeof m_delegateHas / sizeof m_delegateHas[0]; ++k) m_delegateHas[k] = NO; \
    m_delegate = delegate; \
    if (!delegate) return; \
    for (size_t k = 0; k < sizeof m_delegateHas / sizeof m_delegateHas[0]; ++k) \
      m_delegateHas[k] = [delegate respondsToSelector:selectors[k]]; \
  }
#define VM_DELEGATE_HAS(k) (m_delegate && m_delegateHas[(k) - 1] == YES)

// The two events that every class has, at the event numbers of the class: their cases in the
// class's dispatch, and their forwarders to the delegate.
#define VM_ERROR_LOG_CASES(error, log) \
  case (error): *name = @"Error"; [o onError:VM_EV_INT(0):VM_EV_TEXT(1)]; break; \
  case (log): *name = @"Log"; [o onLog:VM_EV_INT(0):VM_EV_TEXT(1):VM_EV_TEXT(2)]; break;
#define VM_ERROR_LOG_FORWARDERS(error, log) \
  - (void)onError:(int)errorCode :(NSString*)description { \
    if (VM_DELEGATE_HAS(error)) [m_delegate onError:errorCode:description]; } \
  - (void)onLog:(int)logLevel :(NSString*)message :(NSString*)logType { \
    if (VM_DELEGATE_HAS(log)) [m_delegate onLog:logLevel:message:logType]; }

// The sink and the socket callback of a class.
#define VM_SINK_IMPL(Comp, API_, count) \
  static void Comp##_cCallBack(VMSocketRef watcher, unsigned type, const void* address, \
                               const void* data, void* info) { \
    (void)type; (void)address; (void)data; \
    VMSocketReady(&API_, watcher, info); \
  } \
  int Comp##_cSink(void* context, int event, int argc, void** argv, int* lengths) { \
    (void)argc; \
    id object = (id)context; \
    return VMSinkRun(object, [object vmFrame], event, count, argv, lengths, Comp##_Dispatch, Comp##_cCallBack); \
  }
// clang-format on

#endif  // VELLUMARK_FRAME_H_
