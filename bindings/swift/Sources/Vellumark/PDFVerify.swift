import CVellumark
import Foundation

public protocol PDFVerifyDelegate {
  func onChainCert(
    certEncoded: Data, certSubject: String, certIssuer: String, validationTime: String,
    validationResult: inout Int32, validationDetails: inout Int32)
  func onDocumentInfo(pageCount: Int32, signatureCount: Int32)
  func onError(errorCode: Int32, description: String)
  func onLog(logLevel: Int32, message: String, logType: String)
  func onPassword(available: Bool, cancel: inout Bool)
  func onRecipientInfo(
    issuer: String, serialNumber: String, subjectKeyIdentifier: String, available: Bool,
    cancel: inout Bool)
  func onSignatureInfo(
    signatureIndex: Int32, validateSignature: inout Bool, validateChain: inout Bool)
  func onSignatureProcessed(
    signatureIndex: Int32, signatureValidationResult: Int32, chainValidationResult: Int32,
    chainValidationDetails: Int32)
  func onSSLServerAuthentication(
    certEncoded: Data, certSubject: String, certIssuer: String, status: String, accept: inout Bool)
  func onSSLStatus(message: String)
}

/// Checks the signatures of PDF documents.
public final class PDFVerify: _EventSink {
  let m_obj: _Component
  var m_delegate: PDFVerifyDelegate?
  let m_groups: _SignatureGroups

  public init() {
    m_obj = _Component(.pdfVerify)
    m_groups = _SignatureGroups(
      m_obj,
      _SignatureNumbers(
        attachments: (VM_VERIFY_ATTACHMENT_COUNT, VM_VERIFY_ATTACHMENT),
        blockedCerts: (VM_VERIFY_BLOCKED_CERT_COUNT, VM_VERIFY_BLOCKED_CERT),
        decryptionCert: VM_VERIFY_DECRYPTION_CERT,
        documentCerts: (VM_VERIFY_DOCUMENT_CERT_COUNT, VM_VERIFY_DOCUMENT_CERT),
        firewall: VM_VERIFY_FIREWALL,
        knownCerts: (VM_VERIFY_KNOWN_CERT_COUNT, VM_VERIFY_KNOWN_CERT),
        proxy: VM_VERIFY_PROXY,
        signatures: (VM_VERIFY_SIGNATURE_COUNT, VM_VERIFY_SIGNATURE),
        trustedCerts: (VM_VERIFY_TRUSTED_CERT_COUNT, VM_VERIFY_TRUSTED_CERT)))
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFVerifyDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public func onChainCert(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?,
    _ validationTime: String?, _ validationResult: UnsafeMutablePointer<Int32>,
    _ validationDetails: UnsafeMutablePointer<Int32>
  ) {
    m_delegate?.onChainCert(
      certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
      certIssuer: certIssuer ?? "", validationTime: validationTime ?? "",
      validationResult: &validationResult.pointee, validationDetails: &validationDetails.pointee)
  }
  public func onDocumentInfo(_ pageCount: Int32, _ signatureCount: Int32) {
    m_delegate?.onDocumentInfo(pageCount: pageCount, signatureCount: signatureCount)
  }
  public func onError(_ errorCode: Int32, _ description: String?) {
    m_delegate?.onError(errorCode: errorCode, description: description ?? "")
  }
  public func onLog(_ logLevel: Int32, _ message: String?, _ logType: String?) {
    m_delegate?.onLog(logLevel: logLevel, message: message ?? "", logType: logType ?? "")
  }
  public func onPassword(_ available: Bool, _ cancel: UnsafeMutablePointer<Int32>) {
    guard let delegate = m_delegate else { return }
    var flag = cancel.pointee != 0
    delegate.onPassword(available: available, cancel: &flag)
    cancel.pointee = flag ? 1 : 0
  }
  public func onRecipientInfo(
    _ issuer: String?, _ serialNumber: String?, _ subjectKeyIdentifier: String?,
    _ available: Bool, _ cancel: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = m_delegate else { return }
    var flag = cancel.pointee != 0
    delegate.onRecipientInfo(
      issuer: issuer ?? "", serialNumber: serialNumber ?? "",
      subjectKeyIdentifier: subjectKeyIdentifier ?? "", available: available, cancel: &flag)
    cancel.pointee = flag ? 1 : 0
  }
  public func onSignatureInfo(
    _ signatureIndex: Int32, _ validateSignature: UnsafeMutablePointer<Int32>,
    _ validateChain: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = m_delegate else { return }
    var signature = validateSignature.pointee != 0
    var chain = validateChain.pointee != 0
    delegate.onSignatureInfo(
      signatureIndex: signatureIndex, validateSignature: &signature, validateChain: &chain)
    validateSignature.pointee = signature ? 1 : 0
    validateChain.pointee = chain ? 1 : 0
  }
  public func onSignatureProcessed(
    _ signatureIndex: Int32, _ signatureValidationResult: Int32, _ chainValidationResult: Int32,
    _ chainValidationDetails: Int32
  ) {
    m_delegate?.onSignatureProcessed(
      signatureIndex: signatureIndex, signatureValidationResult: signatureValidationResult,
      chainValidationResult: chainValidationResult, chainValidationDetails: chainValidationDetails)
  }
  public func onSSLServerAuthentication(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?, _ status: String?,
    _ accept: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = m_delegate else { return }
    var flag = accept.pointee != 0
    delegate.onSSLServerAuthentication(
      certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
      certIssuer: certIssuer ?? "", status: status ?? "", accept: &flag)
    accept.pointee = flag ? 1 : 0
  }
  public func onSSLStatus(_ message: String?) { m_delegate?.onSSLStatus(message: message ?? "") }

  func _deliver(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_EVENT_CHAIN_CERT:
      a.slot(4) { result in
        a.slot(5) { onChainCert(a.bytes(0), a.text(1), a.text(2), a.text(3), result, $0) }
      }
    case VM_EVENT_DOCUMENT_INFO: onDocumentInfo(a.int(0), a.int(1))
    case VM_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    case VM_EVENT_PASSWORD: a.slot(1) { onPassword(a.bool(0), $0) }
    case VM_EVENT_RECIPIENT_INFO:
      a.slot(4) { onRecipientInfo(a.text(0), a.text(1), a.text(2), a.bool(3), $0) }
    case VM_EVENT_SIGNATURE_INFO:
      a.slot(1) { signature in a.slot(2) { onSignatureInfo(a.int(0), signature, $0) } }
    case VM_EVENT_SIGNATURE_PROCESSED:
      onSignatureProcessed(a.int(0), a.int(1), a.int(2), a.int(3))
    case VM_EVENT_SSL_SERVER_AUTHENTICATION:
      a.slot(4) { onSSLServerAuthentication(a.bytes(0), a.text(1), a.text(2), a.text(3), $0) }
    case VM_EVENT_SSL_STATUS: onSSLStatus(a.text(0))
    default: break
    }
  }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  public var attachments: VellumarkList<PDFAttachment> {
    get { m_groups.attachments }
    set { m_groups.attachments = newValue }
  }
  public var blockedCerts: VellumarkList<Certificate> {
    get { m_groups.blockedCerts }
    set { m_groups.blockedCerts = newValue }
  }
  public var decryptionCert: Certificate {
    get { m_groups.decryptionCert }
    set { m_groups.decryptionCert = newValue }
  }
  public var documentCerts: VellumarkReadonlyList<Certificate> { m_groups.documentCerts }
  public var signatures: VellumarkReadonlyList<PDFSignature> { m_groups.signatures }
  public var firewall: Firewall {
    get { m_groups.firewall }
    set { m_groups.firewall = newValue }
  }
  public var inputData: Data {
    get { m_obj.bytes(VM_VERIFY_INPUT_DATA) }
    set { m_obj.set(VM_VERIFY_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_VERIFY_INPUT_FILE) }
    set { m_obj.set(VM_VERIFY_INPUT_FILE, text: newValue) }
  }
  public var knownCerts: VellumarkList<Certificate> {
    get { m_groups.knownCerts }
    set { m_groups.knownCerts = newValue }
  }
  public var offlineMode: Bool {
    get { m_obj.bool(VM_VERIFY_OFFLINE_MODE) }
    set { m_obj.set(VM_VERIFY_OFFLINE_MODE, bool: newValue) }
  }
  public var outputData: Data { m_obj.bytes(VM_VERIFY_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_VERIFY_OUTPUT_FILE) }
    set { m_obj.set(VM_VERIFY_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_VERIFY_OVERWRITE) }
    set { m_obj.set(VM_VERIFY_OVERWRITE, bool: newValue) }
  }
  public var password: String {
    get { m_obj.text(VM_VERIFY_PASSWORD) }
    set { m_obj.set(VM_VERIFY_PASSWORD, text: newValue) }
  }
  public var proxy: Proxy {
    get { m_groups.proxy }
    set { m_groups.proxy = newValue }
  }
  public var revocationCheck: PDFVerifyRevocationChecks {
    get { .from(m_obj.int(VM_VERIFY_REVOCATION_CHECK)) }
    set { m_obj.set(VM_VERIFY_REVOCATION_CHECK, int: newValue.rawValue) }
  }
  public var trustedCerts: VellumarkList<Certificate> {
    get { m_groups.trustedCerts }
    set { m_groups.trustedCerts = newValue }
  }
  public var trustedLists: String {
    get { m_obj.text(VM_VERIFY_TRUSTED_LISTS) }
    set { m_obj.set(VM_VERIFY_TRUSTED_LISTS, text: newValue) }
  }
  public var trustSources: PDFVerifyTrustSources {
    get { .from(m_obj.int(VM_VERIFY_TRUST_SOURCES)) }
    set { m_obj.set(VM_VERIFY_TRUST_SOURCES, int: newValue.rawValue) }
  }
  public var validationFlags: Int32 {
    get { m_obj.int(VM_VERIFY_VALIDATION_FLAGS) }
    set { m_obj.set(VM_VERIFY_VALIDATION_FLAGS, int: newValue) }
  }
  public var validationPolicy: PDFVerifyValidationPolicies {
    get { .from(m_obj.int(VM_VERIFY_VALIDATION_POLICY)) }
    set { m_obj.set(VM_VERIFY_VALIDATION_POLICY, int: newValue.rawValue) }
  }
  public var validationTime: String {
    get { m_obj.text(VM_VERIFY_VALIDATION_TIME) }
    set { m_obj.set(VM_VERIFY_VALIDATION_TIME, text: newValue) }
  }

  public func close() throws { _ = try m_obj.call(VM_VERIFY_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_VERIFY_DO_CONFIG, .text(configurationString)).text
  }
  public func encrypted() throws -> Bool { try m_obj.call(VM_VERIFY_DO_ENCRYPTED).bool }
  public func getPageProperty(pageIndex: Int32, pageProperty: String) throws -> String {
    try m_obj.call(VM_VERIFY_DO_GET_PAGE_PROPERTY, .int(pageIndex), .text(pageProperty)).text
  }
  public func getSignedVersion(signatureIndex: Int32) throws {
    _ = try m_obj.call(VM_VERIFY_DO_GET_SIGNED_VERSION, .int(signatureIndex))
  }
  public func interrupt() throws { _ = try m_obj.call(VM_VERIFY_DO_INTERRUPT) }
  public func open() throws { _ = try m_obj.call(VM_VERIFY_DO_OPEN) }
  public func reset() throws { _ = try m_obj.call(VM_VERIFY_DO_RESET) }
  public func saveAttachment(index: Int32, fileName: String) throws {
    _ = try m_obj.call(VM_VERIFY_DO_SAVE_ATTACHMENT, .int(index), .text(fileName))
  }
  public func signed() throws -> Bool { try m_obj.call(VM_VERIFY_DO_SIGNED).bool }
  public func unsign(signatureIndex: Int32, unsignKind: Int32) throws {
    _ = try m_obj.call(VM_VERIFY_DO_UNSIGN, .int(signatureIndex), .int(unsignKind))
  }
  public func verify() throws { _ = try m_obj.call(VM_VERIFY_DO_VERIFY) }
}
