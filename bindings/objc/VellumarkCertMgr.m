#import "VellumarkCertMgr.h"

#import "VellumarkFrame.h"

static const VMComponentAPI kCertMgrAPI = VM_COMPONENT_API(CertMgr);

enum { kCertMgrEvents = 6 };

@interface VellumarkCertMgr ()
- (VMFrame*)vmFrame;
@end

#define VM_EVENT_FRAME [object vmFrame]

static void CertMgr_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) {
  VellumarkCertMgr* o = object;
  switch (event) {
    case VM_CERTMGR_EVENT_CERT_CHAIN:
      *name = @"CertChain";
      [o onCertChain:VM_EV_DATA(0):VM_EV_TEXT(1
                                              ):VM_EV_TEXT(2
                                                           ):VM_EV_TEXT(3
                                                                        ):VM_EV_INT(4
                                                                                    ):VM_EV_INT(5)];
      break;
    case VM_CERTMGR_EVENT_CERT_LIST:
      *name = @"CertList";
      [o onCertList:VM_EV_DATA(0):VM_EV_TEXT(1):VM_EV_TEXT(2):VM_EV_TEXT(3):VM_EV_BOOL(4)];
      break;
      VM_ERROR_LOG_CASES(VM_CERTMGR_EVENT_ERROR, VM_CERTMGR_EVENT_LOG)
    case VM_CERTMGR_EVENT_KEY_LIST:
      *name = @"KeyList";
      [o onKeyList:VM_EV_TEXT(0):VM_EV_INT(1):VM_EV_TEXT(2):VM_EV_INT(3)];
      break;
    case VM_CERTMGR_EVENT_STORE_LIST:
      *name = @"StoreList";
      [o onStoreList:VM_EV_TEXT(0)];
      break;
  }
}

VM_SINK_IMPL(CertMgr, kCertMgrAPI, kCertMgrEvents)

static SEL kCertMgrSelectors[kCertMgrEvents];

@implementation VellumarkCertMgr

+ (void)initialize {
  kCertMgrSelectors[0] = @selector(onCertChain:: :: ::);
  kCertMgrSelectors[1] = @selector(onCertList:: :::);
  kCertMgrSelectors[2] = @selector(onError::);
  kCertMgrSelectors[3] = @selector(onKeyList:: ::);
  kCertMgrSelectors[4] = @selector(onLog:::);
  kCertMgrSelectors[5] = @selector(onStoreList:);
}

VM_FRAME_IMPL(CertMgr, certmgr, kCertMgrAPI, VM_CERTMGR_DO_CONFIG)
VM_DELEGATE_IMPL(VellumarkCertMgrDelegate, kCertMgrSelectors)

// generate-members: begin
VM_CERT(cert, Cert, VM_CERTMGR_CERT)
VM_P_INT(certExtensionCount, CertExtensionCount, VM_CERTMGR_EXTENSION_COUNT)
VM_I_BOOL_R(certExtensionCritical, VM_CERTMGR_EXTENSION_CRITICAL)
VM_I_TEXT_R(certExtensionOID, VM_CERTMGR_EXTENSION_OID)
VM_I_BYTES_R(certExtensionValue, VM_CERTMGR_EXTENSION_VALUE)
VM_P_BYTES_R(exportedCert, VM_CERTMGR_EXPORTED_CERT)
VM_P_TEXT(exportFormat, ExportFormat, VM_CERTMGR_EXPORT_FORMAT)
VM_P_BOOL(exportPrivateKey, ExportPrivateKey, VM_CERTMGR_EXPORT_PRIVATE_KEY)
// generate-members: end

VM_DO_VOID(checkCRL, VM_CERTMGR_DO_CHECK_CRL)
VM_DO_VOID(checkOCSP, VM_CERTMGR_DO_CHECK_OCSP)
VM_DO_VOID(deleteCertificate, VM_CERTMGR_DO_DELETE_CERTIFICATE)
VM_DO_TEXT(listCertificateStores, VM_CERTMGR_DO_LIST_CERTIFICATE_STORES)
VM_DO_TEXT(listKeys, VM_CERTMGR_DO_LIST_KEYS)
VM_DO_TEXT(listMachineStores, VM_CERTMGR_DO_LIST_MACHINE_STORES)
VM_DO_TEXT(listStoreCertificates, VM_CERTMGR_DO_LIST_STORE_CERTIFICATES)
VM_DO_VOID(reset, VM_CERTMGR_DO_RESET)
VM_DO_TEXT(showCertificateChain, VM_CERTMGR_DO_SHOW_CERTIFICATE_CHAIN)

- (void)createCertificate:(NSString*)certSubject:(int)serialNumber {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, certSubject);
  VMArgInt(&c, serialNumber);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_CREATE_CERTIFICATE);
}

- (void)createKey:(NSString*)keyName {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, keyName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_CREATE_KEY);
}

- (void)deleteKey:(NSString*)keyName {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, keyName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_DELETE_KEY);
}

- (void)exportCertificate:(NSString*)certFile:(NSString*)password {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, certFile);
  VMArgText(VM_F, &c, password);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_EXPORT_CERTIFICATE);
}

- (NSString*)generateCSR:(NSString*)certSubject:(NSString*)keyName {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, certSubject);
  VMArgText(VM_F, &c, keyName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_GENERATE_CSR);
  return VMResultText(VM_F, &c);
}

- (void)importCertificate:(NSString*)certFile:(NSString*)password:(NSString*)subject {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, certFile);
  VMArgText(VM_F, &c, password);
  VMArgText(VM_F, &c, subject);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_IMPORT_CERTIFICATE);
}

- (void)importSignedCSR:(NSData*)signedCSR:(NSString*)keyName {
  VM_CALL_BEGIN
  VMArgData(VM_F, &c, signedCSR);
  VMArgText(VM_F, &c, keyName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_IMPORT_SIGNED_CSR);
}

- (void)issueCertificate:(NSString*)certSubject:(int)serialNumber {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, certSubject);
  VMArgInt(&c, serialNumber);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_ISSUE_CERTIFICATE);
}

- (void)readCertificate:(NSString*)fileName {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, fileName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_READ_CERTIFICATE);
}

- (NSString*)readCSR:(NSString*)csr {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, csr);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_READ_CSR);
  return VMResultText(VM_F, &c);
}

- (void)saveCertificate:(NSString*)fileName {
  VM_CALL_BEGIN
  VMArgText(VM_F, &c, fileName);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_SAVE_CERTIFICATE);
}

- (NSString*)signCSR:(NSData*)csr:(int)serialNumber {
  VM_CALL_BEGIN
  VMArgData(VM_F, &c, csr);
  VMArgInt(&c, serialNumber);
  VMInvoke(VM_F, &c, VM_CERTMGR_DO_SIGN_CSR);
  return VMResultText(VM_F, &c);
}

- (void)onCertChain:(NSData*)
        certEncoded:(NSString*)certSubject
                   :(NSString*)certIssuer
                   :(NSString*)certSerialNumber
                   :(int)trustStatus
                   :(int)trustInfo {
  if (VM_DELEGATE_HAS(VM_CERTMGR_EVENT_CERT_CHAIN))
    [m_delegate onCertChain:
                certEncoded:certSubject:certIssuer:certSerialNumber:trustStatus:trustInfo];
}

- (void)onCertList:(NSData*)
       certEncoded:(NSString*)certSubject
                  :(NSString*)certIssuer
                  :(NSString*)certSerialNumber
                  :(BOOL)hasPrivateKey {
  if (VM_DELEGATE_HAS(VM_CERTMGR_EVENT_CERT_LIST))
    [m_delegate onCertList:certEncoded:certSubject:certIssuer:certSerialNumber:hasPrivateKey];
}

VM_ERROR_LOG_FORWARDERS(VM_CERTMGR_EVENT_ERROR, VM_CERTMGR_EVENT_LOG)

- (void)onKeyList:(NSString*)keyContainer:(int)keyType:(NSString*)algId:(int)keyLen {
  if (VM_DELEGATE_HAS(VM_CERTMGR_EVENT_KEY_LIST))
    [m_delegate onKeyList:keyContainer:keyType:algId:keyLen];
}

- (void)onStoreList:(NSString*)certStore {
  if (VM_DELEGATE_HAS(VM_CERTMGR_EVENT_STORE_LIST)) [m_delegate onStoreList:certStore];
}

@end
