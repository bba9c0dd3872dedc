import CVellumark
import Foundation

public protocol PDFEncryptDelegate: VellumarkDocumentDelegate {}

/// Encrypts a document with a password or for the holder of a certificate.
public final class PDFEncrypt: _EventSink, _DocumentEventForwarding {
  let m_obj: _Component
  var m_delegate: PDFEncryptDelegate?
  // generate-members: begin storage
  var m_encryptionCert: Certificate?
  // generate-members: end

  public init() {
    m_obj = _Component(.pdfEncrypt)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFEncryptDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public var _documentDelegate: VellumarkDocumentDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) { _deliverCryptEvent(event, a) }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var encryptionCert: Certificate {
    get { _group(&m_encryptionCert, m_obj, VM_ENCRYPT_ENCRYPTION_CERT) }
    set { _assign(&m_encryptionCert, newValue, m_obj, VM_ENCRYPT_ENCRYPTION_CERT) }
  }
  public var encryptionAlgorithm: String {
    get { m_obj.text(VM_ENCRYPT_ALGORITHM) }
    set { m_obj.set(VM_ENCRYPT_ALGORITHM, text: newValue) }
  }
  public var encryptMetadata: Bool {
    get { m_obj.bool(VM_ENCRYPT_ENCRYPT_METADATA) }
    set { m_obj.set(VM_ENCRYPT_ENCRYPT_METADATA, bool: newValue) }
  }
  public var permissions: Int32 {
    get { m_obj.int(VM_ENCRYPT_PERMISSIONS) }
    set { m_obj.set(VM_ENCRYPT_PERMISSIONS, int: newValue) }
  }
  public var inputData: Data {
    get { m_obj.bytes(VM_ENCRYPT_INPUT_DATA) }
    set { m_obj.set(VM_ENCRYPT_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_ENCRYPT_INPUT_FILE) }
    set { m_obj.set(VM_ENCRYPT_INPUT_FILE, text: newValue) }
  }
  public var outputData: Data { m_obj.bytes(VM_ENCRYPT_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_ENCRYPT_OUTPUT_FILE) }
    set { m_obj.set(VM_ENCRYPT_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_ENCRYPT_OVERWRITE) }
    set { m_obj.set(VM_ENCRYPT_OVERWRITE, bool: newValue) }
  }
  public var password: String {
    get { m_obj.text(VM_ENCRYPT_PASSWORD) }
    set { m_obj.set(VM_ENCRYPT_PASSWORD, text: newValue) }
  }
  // generate-members: end

  public func close() throws { _ = try m_obj.call(VM_ENCRYPT_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_ENCRYPT_DO_CONFIG, .text(configurationString)).text
  }
  public func encrypt() throws { _ = try m_obj.call(VM_ENCRYPT_DO_ENCRYPT) }
  public func encrypted() throws -> Bool { try m_obj.call(VM_ENCRYPT_DO_ENCRYPTED).bool }
  public func open() throws { _ = try m_obj.call(VM_ENCRYPT_DO_OPEN) }
  public func reset() throws { _ = try m_obj.call(VM_ENCRYPT_DO_RESET) }
}
