// Texts cross the C interface in the code page that it answers for property 8000 (the CodePage
// setting). The binding takes that number as an NSStringEncoding, the library as a Windows code
// page, and only 0 means the same to both: UTF-8. Other numbers name different character sets on
// the two sides (NSStringEncoding 1 is ASCII, 5 ISO-8859-1 and 12 Windows-1252, where the library
// reads 20127, 28591 and 1252), so leave the setting at 0 unless every text is ASCII.
//
// Declarations shared by the class headers: one macro a value kind, and the property groups that
// several classes hold. A plain property is a declared property; an indexed one is a pair of
// methods whose getter takes the element's index and whose setter takes the index, then the value.
#ifndef VELLUMARK_DECLARE_H_
#define VELLUMARK_DECLARE_H_

#import <Foundation/Foundation.h>

typedef struct VMComponentAPI VMComponentAPI;

/// The state of one object: its handle (null when creation failed), the socket watchers that it
/// made for the core and alone owns, the exception switch, and whether it is being destroyed.
typedef struct VMFrame {
  const struct VMComponentAPI* api;
  void* m_pObj;
  NSMutableArray* m_rNotifiers;
  BOOL m_raiseNSException;
  BOOL m_ending;
} VMFrame;

// clang-format off
#define VM_D_TEXT(n) @property (nonatomic, assign) NSString* n;
#define VM_D_TEXT_R(n) @property (nonatomic, readonly) NSString* n;
#define VM_D_BYTES(n) @property (nonatomic, assign) NSString* n; @property (nonatomic, assign) NSData* n##B;
#define VM_D_BYTES_R(n) @property (nonatomic, readonly) NSString* n; @property (nonatomic, readonly) NSData* n##B;
#define VM_D_DATA(n) @property (nonatomic, assign) NSData* n;
#define VM_D_DATA_R(n) @property (nonatomic, readonly) NSData* n;
#define VM_D_INT(n) @property (nonatomic) int n;
#define VM_D_INT_R(n) @property (nonatomic, readonly) int n;
#define VM_D_BOOL(n) @property (nonatomic) BOOL n;
#define VM_D_BOOL_R(n) @property (nonatomic, readonly) BOOL n;
#define VM_D_LONG(n) @property (nonatomic) long long n;
#define VM_D_LONG_R(n) @property (nonatomic, readonly) long long n;

#define VM_DI_TEXT(n, N) - (NSString*)n:(int)index; - (void)set##N:(int)index :(NSString*)value;
#define VM_DI_TEXT_R(n) - (NSString*)n:(int)index;
#define VM_DI_BYTES(n, N) VM_DI_TEXT(n, N) - (NSData*)n##B:(int)index; - (void)set##N##B:(int)index :(NSData*)value;
#define VM_DI_BYTES_R(n) VM_DI_TEXT_R(n) - (NSData*)n##B:(int)index;
#define VM_DI_INT(n, N) - (int)n:(int)index; - (void)set##N:(int)index :(int)value;
#define VM_DI_INT_R(n) - (int)n:(int)index;
#define VM_DI_BOOL(n, N) - (BOOL)n:(int)index; - (void)set##N:(int)index :(BOOL)value;
#define VM_DI_BOOL_R(n) - (BOOL)n:(int)index;
#define VM_DI_LONG_R(n) - (long long)n:(int)index;

// How a group written once for its several shapes declares a field: alone (D), at an index (DI),
// and a writable field of a read-only list (DI_WRITE_R).
#define VM_D_READ(kind, n) VM_D_##kind##_R(n)
#define VM_D_WRITE(kind, n, N) VM_D_##kind(n)
#define VM_DI_READ(kind, n) VM_DI_##kind##_R(n)
#define VM_DI_WRITE(kind, n, N) VM_DI_##kind(n, N)
#define VM_DI_WRITE_R(kind, n, N) VM_DI_##kind##_R(n)

// The groups: a certificate (alone, in a list, in a read-only list), the attachments, the firewall,
// the proxy and the signatures, each field as its table says, with the data twin of a bytes field.

// generate-members: begin Certificate
#define VM_DECLARE_CERT_FIELDS(p, P, READ, WRITE) \
  READ(TEXT, p##EffectiveDate) \
  READ(TEXT, p##ExpirationDate) \
  READ(TEXT, p##ExtendedKeyUsage) \
  READ(TEXT, p##Fingerprint) \
  READ(TEXT, p##FingerprintSHA1) \
  READ(TEXT, p##FingerprintSHA256) \
  READ(TEXT, p##Issuer) \
  READ(TEXT, p##PrivateKey) \
  READ(BOOL, p##PrivateKeyAvailable) \
  READ(TEXT, p##PrivateKeyContainer) \
  READ(TEXT, p##PublicKey) \
  READ(TEXT, p##PublicKeyAlgorithm) \
  READ(INT, p##PublicKeyLength) \
  READ(TEXT, p##SerialNumber) \
  READ(TEXT, p##SignatureAlgorithm) \
  WRITE(BYTES, p##Store, P##Store) \
  WRITE(TEXT, p##StorePassword, P##StorePassword) \
  WRITE(INT, p##StoreType, P##StoreType) \
  READ(TEXT, p##SubjectAltNames) \
  READ(TEXT, p##ThumbprintMD5) \
  READ(TEXT, p##ThumbprintSHA1) \
  READ(TEXT, p##ThumbprintSHA256) \
  READ(TEXT, p##Usage) \
  READ(INT, p##UsageFlags) \
  READ(TEXT, p##Version) \
  WRITE(TEXT, p##Subject, P##Subject) \
  WRITE(BYTES, p##Encoded, P##Encoded)
#define VM_DECLARE_CERT(p, P) \
  VM_DECLARE_CERT_FIELDS(p, P, VM_D_READ, VM_D_WRITE)
#define VM_DECLARE_CERT_LIST(p, P) \
  VM_D_INT(p##Count) \
  VM_DECLARE_CERT_FIELDS(p, P, VM_DI_READ, VM_DI_WRITE)
#define VM_DECLARE_CERT_LIST_R(p, P) \
  VM_D_INT_R(p##Count) \
  VM_DECLARE_CERT_FIELDS(p, P, VM_DI_READ, VM_DI_WRITE_R)
// generate-members: end

// generate-members: begin PDFAttachment
#define VM_DECLARE_ATTACHMENTS \
  VM_D_INT(attachmentCount) \
  VM_DI_TEXT(attachmentContentType, AttachmentContentType) \
  VM_DI_TEXT(attachmentCreationDate, AttachmentCreationDate) \
  VM_DI_BYTES(attachmentData, AttachmentData) \
  VM_DI_TEXT(attachmentDescription, AttachmentDescription) \
  VM_DI_TEXT(attachmentFileName, AttachmentFileName) \
  VM_DI_TEXT(attachmentModificationDate, AttachmentModificationDate) \
  VM_DI_TEXT(attachmentName, AttachmentName) \
  VM_DI_LONG_R(attachmentSize)
// generate-members: end

// generate-members: begin Firewall
#define VM_DECLARE_FIREWALL \
  VM_D_BOOL(firewallAutoDetect) \
  VM_D_INT(firewallType) \
  VM_D_TEXT(firewallHost) \
  VM_D_TEXT(firewallPassword) \
  VM_D_INT(firewallPort) \
  VM_D_TEXT(firewallUser)
// generate-members: end
// generate-members: begin Proxy
#define VM_DECLARE_PROXY \
  VM_D_INT(proxyAuthScheme) \
  VM_D_BOOL(proxyAutoDetect) \
  VM_D_TEXT(proxyPassword) \
  VM_D_INT(proxyPort) \
  VM_D_TEXT(proxyServer) \
  VM_D_INT(proxySSL) \
  VM_D_TEXT(proxyUser)
// generate-members: end

// generate-members: begin PDFSignature
#define VM_DECLARE_SIGNATURES \
  VM_D_INT_R(PDFSignatureCount) \
  VM_DI_TEXT_R(PDFSignatureAuthorName) \
  VM_DI_INT_R(PDFSignatureChainValidationDetails) \
  VM_DI_INT_R(PDFSignatureChainValidationResult) \
  VM_DI_TEXT_R(PDFSignatureClaimedSigningTime) \
  VM_DI_LONG_R(PDFSignatureCoverageEndsAt) \
  VM_DI_TEXT_R(PDFSignatureHashAlgorithm) \
  VM_DI_INT_R(PDFSignatureProfile) \
  VM_DI_TEXT_R(PDFSignatureReason) \
  VM_DI_INT_R(PDFSignatureType) \
  VM_DI_INT_R(PDFSignatureSignerCertIndex) \
  VM_DI_INT_R(PDFSignatureTimestampCertIndex) \
  VM_DI_BOOL_R(PDFSignatureTimestamped) \
  VM_DI_TEXT_R(PDFSignatureValidatedSigningTime) \
  VM_DI_INT_R(PDFSignatureValidationResult) \
  VM_DI_TEXT_R(PDFSignatureWidgetHeight) \
  VM_DI_TEXT_R(PDFSignatureWidgetOffsetX) \
  VM_DI_TEXT_R(PDFSignatureWidgetOffsetY) \
  VM_DI_TEXT_R(PDFSignatureWidgetPages) \
  VM_DI_TEXT_R(PDFSignatureWidgetWidth)
// generate-members: end

// The properties that the signature classes, PDFSign and PDFVerify, share.
// generate-members: begin SignatureProperties
#define VM_DECLARE_SIGNATURE_PROPERTIES \
  VM_DECLARE_ATTACHMENTS \
  VM_DECLARE_CERT_LIST(blockedCert, BlockedCert) \
  VM_DECLARE_CERT(decryptionCert, DecryptionCert) \
  VM_DECLARE_CERT_LIST_R(documentCert, DocumentCert) \
  VM_DECLARE_FIREWALL \
  VM_D_DATA(inputData) \
  VM_D_TEXT(inputFile) \
  VM_DECLARE_CERT_LIST(knownCert, KnownCert) \
  VM_D_BOOL(offlineMode) \
  VM_D_DATA_R(outputData) \
  VM_D_TEXT(outputFile) \
  VM_D_BOOL(overwrite) \
  VM_D_TEXT(password) \
  VM_DECLARE_PROXY \
  VM_D_INT(revocationCheck) \
  VM_DECLARE_SIGNATURES \
  VM_DECLARE_CERT_LIST(trustedCert, TrustedCert) \
  VM_D_TEXT(trustedLists) \
  VM_D_INT(trustSources) \
  VM_D_INT(validationFlags) \
  VM_D_INT(validationPolicy) \
  VM_D_TEXT(validationTime)
// generate-members: end

// The methods that the signature classes, PDFSign and PDFVerify, share.
#define VM_DECLARE_SIGNATURE_METHODS \
  - (void)close; \
  - (BOOL)encrypted; \
  - (NSString*)getPageProperty:(int)pageIndex :(NSString*)pageProperty; \
  - (void)interrupt; \
  - (void)open; \
  - (void)reset; \
  - (void)saveAttachment:(int)index :(NSString*)fileName; \
  - (BOOL)signed;

// What every class has besides its own members: the frame and the conversions.
#define VM_DECLARE_FRAME(Delegate) \
  @property (nonatomic, assign) id<Delegate> delegate; \
  @property (nonatomic, readonly) NSString* VERSION; \
  @property (nonatomic) BOOL raiseNSException; \
  - (NSString*)lastError; \
  - (int)lastErrorCode; \
  - (int)eventErrorCode; \
  - (NSString*)config:(NSString*)configurationString; \
  - (NSStringEncoding)innerGetCodePage; \
  - (NSString*)stringWithCStringWithCheck:(const char*)text encoding:(NSStringEncoding)encoding; \
  - (NSString*)getNSStringFromBytes:(const void*)bytes :(unsigned long long)length; \
  - (const char*)nsstringToCString:(NSString*)text; \
  - (int)nsstringToSPtr:(NSString*)text :(char*)buffer :(int)size; \
  - (NSDate*)longLongToNSDate:(long long)ticks; \
  - (long long)nsdateToLongLong:(NSDate*)date; \
  - (void)reportEventException:(NSException*)exception :(NSString*)eventName :(BOOL)sendError;
// clang-format on

// The events that the document classes share, as the delegate declares them and as the class
// forwards them.
// clang-format off
#define VM_DECLARE_CRYPT_EVENTS \
  - (void)onError:(int)errorCode :(NSString*)description; \
  - (void)onLog:(int)logLevel :(NSString*)message :(NSString*)logType; \
  - (void)onPassword:(BOOL)available :(int*)cancel; \
  - (void)onRecipientInfo:(NSString*)issuer :(NSString*)serialNumber :(NSString*)subjectKeyIdentifier :(BOOL)available :(int*)cancel;

#define VM_DECLARE_SIGNATURE_EVENTS \
  - (void)onChainCert:(NSData*)certEncoded :(NSString*)certSubject :(NSString*)certIssuer :(NSString*)validationTime :(int*)validationResult :(int*)validationDetails; \
  - (void)onDocumentInfo:(int)pageCount :(int)signatureCount; \
  VM_DECLARE_CRYPT_EVENTS \
  - (void)onSignatureInfo:(int)signatureIndex :(int*)validateSignature :(int*)validateChain; \
  - (void)onSignatureProcessed:(int)signatureIndex :(int)signatureValidationResult :(int)chainValidationResult :(int)chainValidationDetails; \
  - (void)onSSLServerAuthentication:(NSData*)certEncoded :(NSString*)certSubject :(NSString*)certIssuer :(NSString*)status :(int*)accept; \
  - (void)onSSLStatus:(NSString*)message;
// clang-format on
#endif  // VELLUMARK_DECLARE_H_
