import CVellumark
import Foundation

public protocol PDFVerifyDelegate: PDFSignatureEventsDelegate {}

/// Checks the signatures of PDF documents.
public final class PDFVerify: _EventSink, _SignatureEventForwarding {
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

  public var _signatureDelegate: PDFSignatureEventsDelegate? { m_delegate }
  func _deliver(_ event: Int32, _ a: _EventArguments) { _deliverSignatureEvent(event, a) }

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
