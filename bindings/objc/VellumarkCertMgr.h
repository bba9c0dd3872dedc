// Creates, reads and exports certificates and keys.
#import "VellumarkDeclare.h"

// The events, as the delegate declares them and as the class forwards them.
// clang-format off
#define VM_DECLARE_CERTMGR_EVENTS \
  - (void)onCertChain:(NSData*)certEncoded :(NSString*)certSubject :(NSString*)certIssuer :(NSString*)certSerialNumber :(int)trustStatus :(int)trustInfo; \
  - (void)onCertList:(NSData*)certEncoded :(NSString*)certSubject :(NSString*)certIssuer :(NSString*)certSerialNumber :(BOOL)hasPrivateKey; \
  - (void)onError:(int)errorCode :(NSString*)description; \
  - (void)onKeyList:(NSString*)keyContainer :(int)keyType :(NSString*)algId :(int)keyLen; \
  - (void)onLog:(int)logLevel :(NSString*)message :(NSString*)logType; \
  - (void)onStoreList:(NSString*)certStore;
// clang-format on

@protocol VellumarkCertMgrDelegate <NSObject>
@optional
VM_DECLARE_CERTMGR_EVENTS
@end

@interface VellumarkCertMgr : NSObject {
 @private
  VMFrame m_frame;
  id<VellumarkCertMgrDelegate> m_delegate;
  BOOL m_delegateHas[6];
}
+ (id)certmgr;
// Adds the delegate, the error state and the text and date conversions that the binding's classes
// have in common. The delegate property is declared assign, so this object does not keep its
// delegate alive: the caller must hold it for as long as events can arrive, or set the property to
// nil first.
VM_DECLARE_FRAME(VellumarkCertMgrDelegate)
// generate-members: begin
VM_DECLARE_CERT(cert, Cert)
VM_D_INT(certExtensionCount)
VM_DI_BOOL_R(certExtensionCritical)
VM_DI_TEXT_R(certExtensionOID)
VM_DI_BYTES_R(certExtensionValue)
VM_D_BYTES_R(exportedCert)
VM_D_TEXT(exportFormat)
VM_D_BOOL(exportPrivateKey)
// generate-members: end

- (void)checkCRL;
- (void)checkOCSP;
- (void)createCertificate:(NSString*)certSubject:(int)serialNumber;
- (void)createKey:(NSString*)keyName;
- (void)deleteCertificate;
- (void)deleteKey:(NSString*)keyName;
- (void)exportCertificate:(NSString*)certFile:(NSString*)password;
- (NSString*)generateCSR:(NSString*)certSubject:(NSString*)keyName;
- (void)importCertificate:(NSString*)certFile:(NSString*)password:(NSString*)subject;
- (void)importSignedCSR:(NSData*)signedCSR:(NSString*)keyName;
- (void)issueCertificate:(NSString*)certSubject:(int)serialNumber;
- (NSString*)listCertificateStores;
- (NSString*)listKeys;
- (NSString*)listMachineStores;
- (NSString*)listStoreCertificates;
- (void)readCertificate:(NSString*)fileName;
- (NSString*)readCSR:(NSString*)csr;
- (void)reset;
- (void)saveCertificate:(NSString*)fileName;
- (NSString*)showCertificateChain;
- (NSString*)signCSR:(NSData*)csr:(int)serialNumber;

// The class declares the same six methods as the delegate protocol, here as its own. Both lists
// come from one macro, so a changed signature reaches the two together. The length of
// m_delegateHas does not follow from the macro: an event added there also needs a larger array. In
// the protocol the methods are optional, so a delegate may implement just those it wants.
VM_DECLARE_CERTMGR_EVENTS
@end
