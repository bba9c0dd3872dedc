import CVellumark
import Foundation

public protocol PDFVerifyDelegate: PDFSignatureEventsDelegate {}

/// Checks the signatures of PDF documents.
public final class PDFVerify: _EventSink, _SignatureEventForwarding,
  _SignatureProperties
{
  let m_obj: _Component
  var m_delegate: PDFVerifyDelegate?
  // generate-members: begin storage
  // generate-members: end
  public let _groups: _SignatureGroups

  public init() {
    m_obj = _Component(.pdfVerify)
    _groups = _SignatureGroups(
      m_obj,
      _SignatureNumbers(
        // generate-members: begin numbers
        attachments: (VM_VERIFY_ATTACHMENT_COUNT, VM_VERIFY_ATTACHMENT),
        blockedCerts: (VM_VERIFY_BLOCKED_CERT_COUNT, VM_VERIFY_BLOCKED_CERT),
        decryptionCert: VM_VERIFY_DECRYPTION_CERT,
        documentCerts: (VM_VERIFY_DOCUMENT_CERT_COUNT, VM_VERIFY_DOCUMENT_CERT),
        firewall: VM_VERIFY_FIREWALL,
        knownCerts: (VM_VERIFY_KNOWN_CERT_COUNT, VM_VERIFY_KNOWN_CERT),
        proxy: VM_VERIFY_PROXY,
        signatures: (VM_VERIFY_SIGNATURE_COUNT, VM_VERIFY_SIGNATURE),
        trustedCerts: (VM_VERIFY_TRUSTED_CERT_COUNT, VM_VERIFY_TRUSTED_CERT),
        inputData: VM_VERIFY_INPUT_DATA,
        inputFile: VM_VERIFY_INPUT_FILE,
        offlineMode: VM_VERIFY_OFFLINE_MODE,
        outputData: VM_VERIFY_OUTPUT_DATA,
        outputFile: VM_VERIFY_OUTPUT_FILE,
        overwrite: VM_VERIFY_OVERWRITE,
        password: VM_VERIFY_PASSWORD,
        trustedLists: VM_VERIFY_TRUSTED_LISTS,
        validationFlags: VM_VERIFY_VALIDATION_FLAGS,
        validationTime: VM_VERIFY_VALIDATION_TIME))
    // generate-members: end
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

  // generate-members: begin properties
  public var revocationCheck: PDFVerifyRevocationChecks {
    get { .from(m_obj.int(VM_VERIFY_REVOCATION_CHECK)) }
    set { m_obj.set(VM_VERIFY_REVOCATION_CHECK, int: newValue.rawValue) }
  }
  public var trustSources: PDFVerifyTrustSources {
    get { .from(m_obj.int(VM_VERIFY_TRUST_SOURCES)) }
    set { m_obj.set(VM_VERIFY_TRUST_SOURCES, int: newValue.rawValue) }
  }
  public var validationPolicy: PDFVerifyValidationPolicies {
    get { .from(m_obj.int(VM_VERIFY_VALIDATION_POLICY)) }
    set { m_obj.set(VM_VERIFY_VALIDATION_POLICY, int: newValue.rawValue) }
  }
  // generate-members: end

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
