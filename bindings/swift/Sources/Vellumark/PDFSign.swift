import CVellumark
import Foundation

public protocol PDFSignDelegate: PDFSignatureEventsDelegate {}

/// Signs PDF documents.
public final class PDFSign: _EventSink, _SignatureEventForwarding,
  _SignatureProperties
{
  let m_obj: _Component
  var m_delegate: PDFSignDelegate?
  // generate-members: begin storage
  var m_signingCert: Certificate?
  // generate-members: end
  public let _groups: _SignatureGroups

  public init() {
    m_obj = _Component(.pdfSign)
    _groups = _SignatureGroups(
      m_obj,
      _SignatureNumbers(
        // generate-members: begin numbers
        attachments: (VM_SIGN_ATTACHMENT_COUNT, VM_SIGN_ATTACHMENT),
        blockedCerts: (VM_SIGN_BLOCKED_CERT_COUNT, VM_SIGN_BLOCKED_CERT),
        decryptionCert: VM_SIGN_DECRYPTION_CERT,
        documentCerts: (VM_SIGN_DOCUMENT_CERT_COUNT, VM_SIGN_DOCUMENT_CERT),
        firewall: VM_SIGN_FIREWALL,
        knownCerts: (VM_SIGN_KNOWN_CERT_COUNT, VM_SIGN_KNOWN_CERT),
        proxy: VM_SIGN_PROXY,
        signatures: (VM_SIGN_SIGNATURE_COUNT, VM_SIGN_SIGNATURE),
        trustedCerts: (VM_SIGN_TRUSTED_CERT_COUNT, VM_SIGN_TRUSTED_CERT),
        inputData: VM_SIGN_INPUT_DATA,
        inputFile: VM_SIGN_INPUT_FILE,
        offlineMode: VM_SIGN_OFFLINE_MODE,
        outputData: VM_SIGN_OUTPUT_DATA,
        outputFile: VM_SIGN_OUTPUT_FILE,
        overwrite: VM_SIGN_OVERWRITE,
        password: VM_SIGN_PASSWORD,
        trustedLists: VM_SIGN_TRUSTED_LISTS,
        validationFlags: VM_SIGN_VALIDATION_FLAGS,
        validationTime: VM_SIGN_VALIDATION_TIME))
    // generate-members: end
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFSignDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public var _signatureDelegate: PDFSignatureEventsDelegate? { m_delegate }
  func _deliver(_ event: Int32, _ a: _EventArguments) { _deliverSignatureEvent(event, a) }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var revocationCheck: PDFSignRevocationChecks {
    get { .from(m_obj.int(VM_SIGN_REVOCATION_CHECK)) }
    set { m_obj.set(VM_SIGN_REVOCATION_CHECK, int: newValue.rawValue) }
  }
  public var signatureAuthorName: String {
    get { m_obj.text(VM_SIGN_AUTHOR_NAME) }
    set { m_obj.set(VM_SIGN_AUTHOR_NAME, text: newValue) }
  }
  public var signatureClaimedSigningTime: String {
    get { m_obj.text(VM_SIGN_CLAIMED_SIGNING_TIME) }
    set { m_obj.set(VM_SIGN_CLAIMED_SIGNING_TIME, text: newValue) }
  }
  public var signatureField: Int32 {
    get { m_obj.int(VM_SIGN_SIGNATURE_FIELD) }
    set { m_obj.set(VM_SIGN_SIGNATURE_FIELD, int: newValue) }
  }
  public var signatureHashAlgorithm: String {
    get { m_obj.text(VM_SIGN_HASH_ALGORITHM) }
    set { m_obj.set(VM_SIGN_HASH_ALGORITHM, text: newValue) }
  }
  public var signatureProfile: PDFSignSignatureProfiles {
    get { .from(m_obj.int(VM_SIGN_SIGNATURE_PROFILE)) }
    set { m_obj.set(VM_SIGN_SIGNATURE_PROFILE, int: newValue.rawValue) }
  }
  public var signatureReason: String {
    get { m_obj.text(VM_SIGN_REASON) }
    set { m_obj.set(VM_SIGN_REASON, text: newValue) }
  }
  public var signatureType: PDFSignSignatureTypes {
    get { .from(m_obj.int(VM_SIGN_SIGNATURE_TYPE)) }
    set { m_obj.set(VM_SIGN_SIGNATURE_TYPE, int: newValue.rawValue) }
  }
  public var signatureWidgetHeight: String {
    get { m_obj.text(VM_SIGN_WIDGET_HEIGHT) }
    set { m_obj.set(VM_SIGN_WIDGET_HEIGHT, text: newValue) }
  }
  public var signatureWidgetOffsetX: String {
    get { m_obj.text(VM_SIGN_WIDGET_OFFSET_X) }
    set { m_obj.set(VM_SIGN_WIDGET_OFFSET_X, text: newValue) }
  }
  public var signatureWidgetOffsetY: String {
    get { m_obj.text(VM_SIGN_WIDGET_OFFSET_Y) }
    set { m_obj.set(VM_SIGN_WIDGET_OFFSET_Y, text: newValue) }
  }
  public var signatureWidgetPages: String {
    get { m_obj.text(VM_SIGN_WIDGET_PAGES) }
    set { m_obj.set(VM_SIGN_WIDGET_PAGES, text: newValue) }
  }
  public var signatureWidgetWidth: String {
    get { m_obj.text(VM_SIGN_WIDGET_WIDTH) }
    set { m_obj.set(VM_SIGN_WIDGET_WIDTH, text: newValue) }
  }
  public var signingCert: Certificate {
    get { _group(&m_signingCert, m_obj, VM_SIGN_SIGNING_CERT) }
    set { _assign(&m_signingCert, newValue, m_obj, VM_SIGN_SIGNING_CERT) }
  }
  public var timestampServer: String {
    get { m_obj.text(VM_SIGN_TIMESTAMP_SERVER) }
    set { m_obj.set(VM_SIGN_TIMESTAMP_SERVER, text: newValue) }
  }
  public var trustSources: PDFSignTrustSources {
    get { .from(m_obj.int(VM_SIGN_TRUST_SOURCES)) }
    set { m_obj.set(VM_SIGN_TRUST_SOURCES, int: newValue.rawValue) }
  }
  public var validationPolicy: PDFSignValidationPolicies {
    get { .from(m_obj.int(VM_SIGN_VALIDATION_POLICY)) }
    set { m_obj.set(VM_SIGN_VALIDATION_POLICY, int: newValue.rawValue) }
  }
  // generate-members: end

  public func addAttachment(fileName: String, description: String) throws {
    _ = try m_obj.call(VM_SIGN_DO_ADD_ATTACHMENT, .text(fileName), .text(description))
  }
  public func addTimestamp() throws { _ = try m_obj.call(VM_SIGN_DO_ADD_TIMESTAMP) }
  public func close() throws { _ = try m_obj.call(VM_SIGN_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_SIGN_DO_CONFIG, .text(configurationString)).text
  }
  public func encrypted() throws -> Bool { try m_obj.call(VM_SIGN_DO_ENCRYPTED).bool }
  public func getPageProperty(pageIndex: Int32, pageProperty: String) throws -> String {
    try m_obj.call(VM_SIGN_DO_GET_PAGE_PROPERTY, .int(pageIndex), .text(pageProperty)).text
  }
  public func getWidgetProperty(signatureIndex: Int32, widgetProperty: String) throws -> String {
    try m_obj.call(VM_SIGN_DO_GET_WIDGET_PROPERTY, .int(signatureIndex), .text(widgetProperty)).text
  }
  public func interrupt() throws { _ = try m_obj.call(VM_SIGN_DO_INTERRUPT) }
  public func open() throws { _ = try m_obj.call(VM_SIGN_DO_OPEN) }
  public func removeAttachment(index: Int32) throws {
    _ = try m_obj.call(VM_SIGN_DO_REMOVE_ATTACHMENT, .int(index))
  }
  public func reset() throws { _ = try m_obj.call(VM_SIGN_DO_RESET) }
  public func saveAttachment(index: Int32, fileName: String) throws {
    _ = try m_obj.call(VM_SIGN_DO_SAVE_ATTACHMENT, .int(index), .text(fileName))
  }
  public func setWidgetProperty(widgetProperty: String, value: String) throws {
    _ = try m_obj.call(VM_SIGN_DO_SET_WIDGET_PROPERTY, .text(widgetProperty), .text(value))
  }
  public func sign() throws { _ = try m_obj.call(VM_SIGN_DO_SIGN) }
  public func signed() throws -> Bool { try m_obj.call(VM_SIGN_DO_SIGNED).bool }
  public func update() throws { _ = try m_obj.call(VM_SIGN_DO_UPDATE) }
}
