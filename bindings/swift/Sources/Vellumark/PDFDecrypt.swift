import CVellumark
import Foundation

public protocol PDFDecryptDelegate: VellumarkDocumentDelegate {}

/// Removes the encryption of a document, with its password or a certificate.
public final class PDFDecrypt: _EventSink, _DocumentEventForwarding {
  let m_obj: _Component
  var m_delegate: PDFDecryptDelegate?
  // generate-members: begin storage
  var m_decryptionCert: Certificate?
  // generate-members: end

  public init() {
    m_obj = _Component(.pdfDecrypt)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFDecryptDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public var _documentDelegate: VellumarkDocumentDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) { _deliverCryptEvent(event, a) }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var decryptionCert: Certificate {
    get { _group(&m_decryptionCert, m_obj, VM_DECRYPT_DECRYPTION_CERT) }
    set { _assign(&m_decryptionCert, newValue, m_obj, VM_DECRYPT_DECRYPTION_CERT) }
  }
  public var inputData: Data {
    get { m_obj.bytes(VM_DECRYPT_INPUT_DATA) }
    set { m_obj.set(VM_DECRYPT_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_DECRYPT_INPUT_FILE) }
    set { m_obj.set(VM_DECRYPT_INPUT_FILE, text: newValue) }
  }
  public var outputData: Data { m_obj.bytes(VM_DECRYPT_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_DECRYPT_OUTPUT_FILE) }
    set { m_obj.set(VM_DECRYPT_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_DECRYPT_OVERWRITE) }
    set { m_obj.set(VM_DECRYPT_OVERWRITE, bool: newValue) }
  }
  public var password: String {
    get { m_obj.text(VM_DECRYPT_PASSWORD) }
    set { m_obj.set(VM_DECRYPT_PASSWORD, text: newValue) }
  }
  // generate-members: end

  public func close() throws { _ = try m_obj.call(VM_DECRYPT_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_DECRYPT_DO_CONFIG, .text(configurationString)).text
  }
  public func decrypt() throws { _ = try m_obj.call(VM_DECRYPT_DO_DECRYPT) }
  public func encrypted() throws -> Bool { try m_obj.call(VM_DECRYPT_DO_ENCRYPTED).bool }
  public func open() throws { _ = try m_obj.call(VM_DECRYPT_DO_OPEN) }
  public func reset() throws { _ = try m_obj.call(VM_DECRYPT_DO_RESET) }
}
