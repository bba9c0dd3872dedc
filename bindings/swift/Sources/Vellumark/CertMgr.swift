import CVellumark
import Foundation

public protocol CertMgrDelegate: VellumarkLogDelegate {
  func onCertChain(
    certEncoded: Data, certSubject: String, certIssuer: String, certSerialNumber: String,
    trustStatus: Int32, trustInfo: Int32)
  func onCertList(
    certEncoded: Data, certSubject: String, certIssuer: String, certSerialNumber: String,
    hasPrivateKey: Bool)
  func onKeyList(keyContainer: String, keyType: Int32, algId: String, keyLen: Int32)
  func onStoreList(certStore: String)
}

/// One extension of the component's current certificate.
final class _CertMgrCertExtensions: _ElementView, CertExtensionDelegate {
  // generate-members: begin _CertMgrCertExtensions
  func getCritical() -> Bool { m_obj.bool(VM_CERTMGR_EXTENSION_CRITICAL, m_index) }
  func getOid() -> String { m_obj.text(VM_CERTMGR_EXTENSION_OID, m_index) }
  func getValueB() -> Data { m_obj.bytes(VM_CERTMGR_EXTENSION_VALUE, m_index) }
  func getValue() -> String { m_obj.bytesAsText(VM_CERTMGR_EXTENSION_VALUE, m_index) }
  // generate-members: end
}

/// Creates, reads, exports and lists certificates and keys.
public final class CertMgr: _EventSink, _LogEventForwarding {
  let m_obj: _Component
  var m_delegate: CertMgrDelegate?
  // generate-members: begin storage
  var m_cert: Certificate?
  // generate-members: end
  var m_certExtensions: VellumarkList<CertExtension>?

  public init() {
    m_obj = _Component(.certMgr)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: CertMgrDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public func onCertChain(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?,
    _ certSerialNumber: String?, _ trustStatus: Int32, _ trustInfo: Int32
  ) {
    m_delegate?.onCertChain(
      certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
      certIssuer: certIssuer ?? "", certSerialNumber: certSerialNumber ?? "",
      trustStatus: trustStatus, trustInfo: trustInfo)
  }
  public func onCertList(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?,
    _ certSerialNumber: String?, _ hasPrivateKey: Bool
  ) {
    m_delegate?.onCertList(
      certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
      certIssuer: certIssuer ?? "", certSerialNumber: certSerialNumber ?? "",
      hasPrivateKey: hasPrivateKey)
  }
  public func onKeyList(
    _ keyContainer: String?, _ keyType: Int32, _ algId: String?, _ keyLen: Int32
  ) {
    m_delegate?.onKeyList(
      keyContainer: keyContainer ?? "", keyType: keyType, algId: algId ?? "", keyLen: keyLen)
  }
  public func onStoreList(_ certStore: String?) {
    m_delegate?.onStoreList(certStore: certStore ?? "")
  }

  public var _logDelegate: VellumarkLogDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_CERTMGR_EVENT_CERT_CHAIN:
      onCertChain(a.bytes(0), a.text(1), a.text(2), a.text(3), a.int(4), a.int(5))
    case VM_CERTMGR_EVENT_CERT_LIST:
      onCertList(a.bytes(0), a.text(1), a.text(2), a.text(3), a.bool(4))
    case VM_CERTMGR_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_CERTMGR_EVENT_KEY_LIST: onKeyList(a.text(0), a.int(1), a.text(2), a.int(3))
    case VM_CERTMGR_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    case VM_CERTMGR_EVENT_STORE_LIST: onStoreList(a.text(0))
    default: break
    }
  }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var cert: Certificate {
    get { _group(&m_cert, m_obj, VM_CERTMGR_CERT) }
    set { _assign(&m_cert, newValue, m_obj, VM_CERTMGR_CERT) }
  }
  // generate-members: end

  /// The extensions of the current certificate; appending and removing change nothing.
  public var certExtensions: VellumarkList<CertExtension> {
    let component = m_obj
    return _cached(&m_certExtensions) {
      _attach(
        [] as VellumarkList<CertExtension>,
        _ListDelegate(component, count: VM_CERTMGR_EXTENSION_COUNT) { index in
          let element = CertExtension()
          element.m_obj = _CertMgrCertExtensions(component, index)
          return element
        })
    }
  }

  // generate-members: begin properties 2
  public var exportedCert: String { m_obj.bytesAsText(VM_CERTMGR_EXPORTED_CERT) }
  public var exportedCertB: Data { m_obj.bytes(VM_CERTMGR_EXPORTED_CERT) }
  public var exportFormat: String {
    get { m_obj.text(VM_CERTMGR_EXPORT_FORMAT) }
    set { m_obj.set(VM_CERTMGR_EXPORT_FORMAT, text: newValue) }
  }
  public var exportPrivateKey: Bool {
    get { m_obj.bool(VM_CERTMGR_EXPORT_PRIVATE_KEY) }
    set { m_obj.set(VM_CERTMGR_EXPORT_PRIVATE_KEY, bool: newValue) }
  }
  // generate-members: end

  public func checkCRL() throws { _ = try m_obj.call(VM_CERTMGR_DO_CHECK_CRL) }
  public func checkOCSP() throws { _ = try m_obj.call(VM_CERTMGR_DO_CHECK_OCSP) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_CERTMGR_DO_CONFIG, .text(configurationString)).text
  }
  public func createCertificate(certSubject: String, serialNumber: Int32) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_CREATE_CERTIFICATE, .text(certSubject), .int(serialNumber))
  }
  public func createKey(keyName: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_CREATE_KEY, .text(keyName))
  }
  public func deleteCertificate() throws { _ = try m_obj.call(VM_CERTMGR_DO_DELETE_CERTIFICATE) }
  public func deleteKey(keyName: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_DELETE_KEY, .text(keyName))
  }
  public func exportCertificate(certFile: String, password: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_EXPORT_CERTIFICATE, .text(certFile), .text(password))
  }
  public func generateCSR(certSubject: String, keyName: String) throws -> String {
    try m_obj.call(VM_CERTMGR_DO_GENERATE_CSR, .text(certSubject), .text(keyName)).text
  }
  public func importCertificate(certFile: String, password: String, subject: String) throws {
    _ = try m_obj.call(
      VM_CERTMGR_DO_IMPORT_CERTIFICATE, .text(certFile), .text(password), .text(subject))
  }
  public func importSignedCSR(signedCSR: Data, keyName: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_IMPORT_SIGNED_CSR, .bytes(signedCSR), .text(keyName))
  }
  public func issueCertificate(certSubject: String, serialNumber: Int32) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_ISSUE_CERTIFICATE, .text(certSubject), .int(serialNumber))
  }
  public func listCertificateStores() throws -> String {
    try m_obj.call(VM_CERTMGR_DO_LIST_CERTIFICATE_STORES).text
  }
  public func listKeys() throws -> String { try m_obj.call(VM_CERTMGR_DO_LIST_KEYS).text }
  public func listMachineStores() throws -> String {
    try m_obj.call(VM_CERTMGR_DO_LIST_MACHINE_STORES).text
  }
  public func listStoreCertificates() throws -> String {
    try m_obj.call(VM_CERTMGR_DO_LIST_STORE_CERTIFICATES).text
  }
  public func readCertificate(fileName: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_READ_CERTIFICATE, .text(fileName))
  }
  public func readCSR(csr: String) throws -> String {
    try m_obj.call(VM_CERTMGR_DO_READ_CSR, .text(csr)).text
  }
  public func reset() throws { _ = try m_obj.call(VM_CERTMGR_DO_RESET) }
  public func saveCertificate(fileName: String) throws {
    _ = try m_obj.call(VM_CERTMGR_DO_SAVE_CERTIFICATE, .text(fileName))
  }
  public func showCertificateChain() throws -> String {
    try m_obj.call(VM_CERTMGR_DO_SHOW_CERTIFICATE_CHAIN).text
  }
  public func signCSR(csr: Data, serialNumber: Int32) throws -> String {
    try m_obj.call(VM_CERTMGR_DO_SIGN_CSR, .bytes(csr), .int(serialNumber)).text
  }
}
