import Foundation

/// The property numbers of the groups that PDFSign and PDFVerify share.
struct _SignatureNumbers {
  // generate-members: begin numbers
  let attachments: _ListNumbers
  let blockedCerts: _ListNumbers
  let decryptionCert: Int
  let documentCerts: _ListNumbers
  let firewall: Int
  let knownCerts: _ListNumbers
  let proxy: Int
  let signatures: _ListNumbers
  let trustedCerts: _ListNumbers
  let inputData: Int
  let inputFile: Int
  let offlineMode: Int
  let outputData: Int
  let outputFile: Int
  let overwrite: Int
  let password: Int
  let trustedLists: Int
  let validationFlags: Int
  let validationTime: Int
  // generate-members: end
}

/// The groups that PDFSign and PDFVerify share, over one component at its own numbers. Each list
/// and group is made on first use and kept, so that two reads answer the same object.
public final class _SignatureGroups {
  let m_obj: _Component
  let numbers: _SignatureNumbers
  // generate-members: begin storage
  var m_attachments: VellumarkList<PDFAttachment>?
  var m_blockedCerts: VellumarkList<Certificate>?
  var m_decryptionCert: Certificate?
  var m_documentCerts: VellumarkReadonlyList<Certificate>?
  var m_firewall: Firewall?
  var m_knownCerts: VellumarkList<Certificate>?
  var m_proxy: Proxy?
  var m_signatures: VellumarkReadonlyList<PDFSignature>?
  var m_trustedCerts: VellumarkList<Certificate>?
  // generate-members: end

  init(_ component: _Component, _ numbers: _SignatureNumbers) {
    m_obj = component
    self.numbers = numbers
  }

  // generate-members: begin groups
  var attachments: VellumarkList<PDFAttachment> {
    get { _list(&m_attachments, m_obj, numbers.attachments) }
    set { _assign(&m_attachments, newValue, m_obj, numbers.attachments) }
  }
  var blockedCerts: VellumarkList<Certificate> {
    get { _list(&m_blockedCerts, m_obj, numbers.blockedCerts) }
    set { _assign(&m_blockedCerts, newValue, m_obj, numbers.blockedCerts) }
  }
  var decryptionCert: Certificate {
    get { _group(&m_decryptionCert, m_obj, numbers.decryptionCert) }
    set { _assign(&m_decryptionCert, newValue, m_obj, numbers.decryptionCert) }
  }
  var documentCerts: VellumarkReadonlyList<Certificate> {
    _readonly(&m_documentCerts, m_obj, numbers.documentCerts) { component, base, index in
      let cert = Certificate()
      cert.m_obj = _CertificateView(component, base, index, readOnly: true)
      return cert
    }
  }
  var firewall: Firewall {
    get { _group(&m_firewall, m_obj, numbers.firewall) }
    set { _assign(&m_firewall, newValue, m_obj, numbers.firewall) }
  }
  var knownCerts: VellumarkList<Certificate> {
    get { _list(&m_knownCerts, m_obj, numbers.knownCerts) }
    set { _assign(&m_knownCerts, newValue, m_obj, numbers.knownCerts) }
  }
  var proxy: Proxy {
    get { _group(&m_proxy, m_obj, numbers.proxy) }
    set { _assign(&m_proxy, newValue, m_obj, numbers.proxy) }
  }
  var signatures: VellumarkReadonlyList<PDFSignature> {
    _readonly(&m_signatures, m_obj, numbers.signatures) { component, base, index in
      let signature = PDFSignature()
      signature.m_obj = _SignatureView(component, base, index)
      return signature
    }
  }
  var trustedCerts: VellumarkList<Certificate> {
    get { _list(&m_trustedCerts, m_obj, numbers.trustedCerts) }
    set { _assign(&m_trustedCerts, newValue, m_obj, numbers.trustedCerts) }
  }
  // generate-members: end
}

/// The properties that PDFSign and PDFVerify hold alike, each at its class's numbers.
public protocol _SignatureProperties: AnyObject {
  var _groups: _SignatureGroups { get }
}

extension _SignatureProperties {
  // generate-members: begin properties
  public var attachments: VellumarkList<PDFAttachment> {
    get { _groups.attachments }
    set { _groups.attachments = newValue }
  }
  public var blockedCerts: VellumarkList<Certificate> {
    get { _groups.blockedCerts }
    set { _groups.blockedCerts = newValue }
  }
  public var decryptionCert: Certificate {
    get { _groups.decryptionCert }
    set { _groups.decryptionCert = newValue }
  }
  public var documentCerts: VellumarkReadonlyList<Certificate> { _groups.documentCerts }
  public var firewall: Firewall {
    get { _groups.firewall }
    set { _groups.firewall = newValue }
  }
  public var inputData: Data {
    get { _groups.m_obj.bytes(_groups.numbers.inputData) }
    set { _groups.m_obj.set(_groups.numbers.inputData, bytes: newValue) }
  }
  public var inputFile: String {
    get { _groups.m_obj.text(_groups.numbers.inputFile) }
    set { _groups.m_obj.set(_groups.numbers.inputFile, text: newValue) }
  }
  public var knownCerts: VellumarkList<Certificate> {
    get { _groups.knownCerts }
    set { _groups.knownCerts = newValue }
  }
  public var offlineMode: Bool {
    get { _groups.m_obj.bool(_groups.numbers.offlineMode) }
    set { _groups.m_obj.set(_groups.numbers.offlineMode, bool: newValue) }
  }
  public var outputData: Data { _groups.m_obj.bytes(_groups.numbers.outputData) }
  public var outputFile: String {
    get { _groups.m_obj.text(_groups.numbers.outputFile) }
    set { _groups.m_obj.set(_groups.numbers.outputFile, text: newValue) }
  }
  public var overwrite: Bool {
    get { _groups.m_obj.bool(_groups.numbers.overwrite) }
    set { _groups.m_obj.set(_groups.numbers.overwrite, bool: newValue) }
  }
  public var password: String {
    get { _groups.m_obj.text(_groups.numbers.password) }
    set { _groups.m_obj.set(_groups.numbers.password, text: newValue) }
  }
  public var proxy: Proxy {
    get { _groups.proxy }
    set { _groups.proxy = newValue }
  }
  public var signatures: VellumarkReadonlyList<PDFSignature> { _groups.signatures }
  public var trustedCerts: VellumarkList<Certificate> {
    get { _groups.trustedCerts }
    set { _groups.trustedCerts = newValue }
  }
  public var trustedLists: String {
    get { _groups.m_obj.text(_groups.numbers.trustedLists) }
    set { _groups.m_obj.set(_groups.numbers.trustedLists, text: newValue) }
  }
  public var validationFlags: Int32 {
    get { _groups.m_obj.int(_groups.numbers.validationFlags) }
    set { _groups.m_obj.set(_groups.numbers.validationFlags, int: newValue) }
  }
  public var validationTime: String {
    get { _groups.m_obj.text(_groups.numbers.validationTime) }
    set { _groups.m_obj.set(_groups.numbers.validationTime, text: newValue) }
  }
  // generate-members: end
}
