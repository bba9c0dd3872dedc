import CVellumark
import Foundation

// The views through which attached value objects and lists reach a component. A group of the C
// interface is numbered as its base plus a field; an element of a list group takes its index.

/// One element of a list that the component numbers itself: its fields are the component's own
/// numbers, at the element's index.
class _ElementView {
  let m_obj: _Component
  let m_index: Int32

  init(_ component: _Component, _ index: Int32) {
    m_obj = component
    m_index = index
  }
}

/// Where a view finds its fields: the component, the group's base and, in a list, the element's
/// index (0 for a single group).
class _GroupView: _ElementView {
  let base: Int

  init(_ component: _Component, _ base: Int, _ index: Int32 = 0) {
    self.base = base
    super.init(component, index)
  }
}

/// A certificate property, or one element of a list of certificates. A view over certificates
/// found in a document ignores writes: the component has no setters for them.
final class _CertificateView: _GroupView, CertificateDelegate {
  let readOnly: Bool

  init(_ component: _Component, _ base: Int, _ index: Int32 = 0, readOnly: Bool = false) {
    self.readOnly = readOnly
    super.init(component, base, index)
  }

  private func p(_ field: VellumarkCertFields) -> Int { base + _field(field) }

  // generate-members: begin _CertificateView
  func getEffectiveDate() -> String { m_obj.text(p(VM_CERT_EFFECTIVE_DATE), m_index) }
  func getExpirationDate() -> String { m_obj.text(p(VM_CERT_EXPIRATION_DATE), m_index) }
  func getExtendedKeyUsage() -> String { m_obj.text(p(VM_CERT_EXTENDED_KEY_USAGE), m_index) }
  func getFingerprint() -> String { m_obj.text(p(VM_CERT_FINGERPRINT), m_index) }
  func getFingerprintSHA1() -> String { m_obj.text(p(VM_CERT_FINGERPRINT_SHA1), m_index) }
  func getFingerprintSHA256() -> String { m_obj.text(p(VM_CERT_FINGERPRINT_SHA256), m_index) }
  func getIssuer() -> String { m_obj.text(p(VM_CERT_ISSUER), m_index) }
  func getPrivateKey() -> String { m_obj.text(p(VM_CERT_PRIVATE_KEY), m_index) }
  func getPrivateKeyAvailable() -> Bool { m_obj.bool(p(VM_CERT_PRIVATE_KEY_AVAILABLE), m_index) }
  func getPrivateKeyContainer() -> String { m_obj.text(p(VM_CERT_PRIVATE_KEY_CONTAINER), m_index) }
  func getPublicKey() -> String { m_obj.text(p(VM_CERT_PUBLIC_KEY), m_index) }
  func getPublicKeyAlgorithm() -> String { m_obj.text(p(VM_CERT_PUBLIC_KEY_ALGORITHM), m_index) }
  func getPublicKeyLength() -> Int32 { m_obj.int(p(VM_CERT_PUBLIC_KEY_LENGTH), m_index) }
  func getSerialNumber() -> String { m_obj.text(p(VM_CERT_SERIAL_NUMBER), m_index) }
  func getSignatureAlgorithm() -> String { m_obj.text(p(VM_CERT_SIGNATURE_ALGORITHM), m_index) }
  func getStoreB() -> Data { m_obj.bytes(p(VM_CERT_STORE), m_index) }
  func setStoreB(_ value: Data) {
    if !readOnly { m_obj.set(p(VM_CERT_STORE), m_index, bytes: value) }
  }
  func getStore() -> String { m_obj.bytesAsText(p(VM_CERT_STORE), m_index) }
  func setStore(_ value: String) {
    if !readOnly { m_obj.set(p(VM_CERT_STORE), m_index, bytesFromText: value) }
  }
  func getStorePassword() -> String { m_obj.text(p(VM_CERT_STORE_PASSWORD), m_index) }
  func setStorePassword(_ value: String) {
    if !readOnly { m_obj.set(p(VM_CERT_STORE_PASSWORD), m_index, text: value) }
  }
  func getStoreType() -> CertStoreTypes { .from(m_obj.int(p(VM_CERT_STORE_TYPE), m_index)) }
  func setStoreType(_ value: CertStoreTypes) {
    if !readOnly { m_obj.set(p(VM_CERT_STORE_TYPE), m_index, int: value.rawValue) }
  }
  func getSubjectAltNames() -> String { m_obj.text(p(VM_CERT_SUBJECT_ALT_NAMES), m_index) }
  func getThumbprintMD5() -> String { m_obj.text(p(VM_CERT_THUMBPRINT_MD5), m_index) }
  func getThumbprintSHA1() -> String { m_obj.text(p(VM_CERT_THUMBPRINT_SHA1), m_index) }
  func getThumbprintSHA256() -> String { m_obj.text(p(VM_CERT_THUMBPRINT_SHA256), m_index) }
  func getUsage() -> String { m_obj.text(p(VM_CERT_USAGE), m_index) }
  func getUsageFlags() -> Int32 { m_obj.int(p(VM_CERT_USAGE_FLAGS), m_index) }
  func getVersion() -> String { m_obj.text(p(VM_CERT_VERSION), m_index) }
  func getSubject() -> String { m_obj.text(p(VM_CERT_SUBJECT), m_index) }
  func setSubject(_ value: String) {
    if !readOnly { m_obj.set(p(VM_CERT_SUBJECT), m_index, text: value) }
  }
  func getEncodedB() -> Data { m_obj.bytes(p(VM_CERT_ENCODED), m_index) }
  func setEncodedB(_ value: Data) {
    if !readOnly { m_obj.set(p(VM_CERT_ENCODED), m_index, bytes: value) }
  }
  func getEncoded() -> String { m_obj.bytesAsText(p(VM_CERT_ENCODED), m_index) }
  func setEncoded(_ value: String) {
    if !readOnly { m_obj.set(p(VM_CERT_ENCODED), m_index, bytesFromText: value) }
  }
  // generate-members: end
}

extension Certificate {
  /// Reads the fields that select a certificate, all of them before anything is written, so that a
  /// certificate copied onto the group it shows, or onto a list that it belongs to, stays whole.
  func _writer(_ component: _Component, _ base: Int) -> (Int32) -> Void {
    let store = storeB, password = storePassword, type = storeType, subject = subject
    let encoded = encodedB
    return { index in
      component.set(base + _field(VM_CERT_STORE), index, bytes: store)
      component.set(base + _field(VM_CERT_STORE_PASSWORD), index, text: password)
      component.set(base + _field(VM_CERT_STORE_TYPE), index, int: type.rawValue)
      // The subject selects the certificate from the store: a store that cannot be opened fails
      // here, and its reason outlives the setters that follow.
      component.set(base + _field(VM_CERT_SUBJECT), index, text: subject)
      component.noteSelection(base, index)
      component.set(base + _field(VM_CERT_ENCODED), index, bytes: encoded)
    }
  }
}

/// One element of a list of attachments.
final class _AttachmentView: _GroupView, PDFAttachmentDelegate {
  private func p(_ field: VellumarkAttachmentFields) -> Int { base + _field(field) }

  // generate-members: begin _AttachmentView
  func getContentType() -> String { m_obj.text(p(VM_ATTACHMENT_CONTENT_TYPE), m_index) }
  func setContentType(_ value: String) {
    m_obj.set(p(VM_ATTACHMENT_CONTENT_TYPE), m_index, text: value)
  }
  func getCreationDate() -> String { m_obj.text(p(VM_ATTACHMENT_CREATION_DATE), m_index) }
  func setCreationDate(_ value: String) {
    m_obj.set(p(VM_ATTACHMENT_CREATION_DATE), m_index, text: value)
  }
  func getDataB() -> Data { m_obj.bytes(p(VM_ATTACHMENT_DATA), m_index) }
  func setDataB(_ value: Data) { m_obj.set(p(VM_ATTACHMENT_DATA), m_index, bytes: value) }
  func getData() -> String { m_obj.bytesAsText(p(VM_ATTACHMENT_DATA), m_index) }
  func setData(_ value: String) { m_obj.set(p(VM_ATTACHMENT_DATA), m_index, bytesFromText: value) }
  func getDescription_() -> String { m_obj.text(p(VM_ATTACHMENT_DESCRIPTION), m_index) }
  func setDescription_(_ value: String) {
    m_obj.set(p(VM_ATTACHMENT_DESCRIPTION), m_index, text: value)
  }
  func getFileName() -> String { m_obj.text(p(VM_ATTACHMENT_FILE_NAME), m_index) }
  func setFileName(_ value: String) { m_obj.set(p(VM_ATTACHMENT_FILE_NAME), m_index, text: value) }
  func getModificationDate() -> String { m_obj.text(p(VM_ATTACHMENT_MODIFICATION_DATE), m_index) }
  func setModificationDate(_ value: String) {
    m_obj.set(p(VM_ATTACHMENT_MODIFICATION_DATE), m_index, text: value)
  }
  func getName() -> String { m_obj.text(p(VM_ATTACHMENT_NAME), m_index) }
  func setName(_ value: String) { m_obj.set(p(VM_ATTACHMENT_NAME), m_index, text: value) }
  func getSize() -> Int64 { m_obj.long(p(VM_ATTACHMENT_SIZE), m_index) }
  // generate-members: end
}

extension PDFAttachment {
  /// Reads the seven fields that make an attachment, before any is written.
  func _writer(_ component: _Component, _ base: Int) -> (Int32) -> Void {
    let values: [(VellumarkAttachmentFields, Any)] = [
      (VM_ATTACHMENT_CONTENT_TYPE, contentType), (VM_ATTACHMENT_CREATION_DATE, creationDate),
      (VM_ATTACHMENT_DATA, dataB), (VM_ATTACHMENT_DESCRIPTION, description_),
      (VM_ATTACHMENT_FILE_NAME, fileName), (VM_ATTACHMENT_MODIFICATION_DATE, modificationDate),
      (VM_ATTACHMENT_NAME, name),
    ]
    return { index in
      for (field, value) in values {
        if let bytes = value as? Data {
          component.set(base + _field(field), index, bytes: bytes)
        } else if let text = value as? String {
          component.set(base + _field(field), index, text: text)
        }
      }
    }
  }
}

/// One element of the document's signatures.
final class _SignatureView: _GroupView, PDFSignatureDelegate {
  private func p(_ field: VellumarkSignatureFields) -> Int { base + _field(field) }

  // generate-members: begin _SignatureView
  func getAuthorName() -> String { m_obj.text(p(VM_SIGNATURE_AUTHOR_NAME), m_index) }
  func getChainValidationDetails() -> Int32 {
    m_obj.int(p(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), m_index)
  }
  func getChainValidationResult() -> ChainValidationResults {
    .from(m_obj.int(p(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), m_index))
  }
  func getClaimedSigningTime() -> String {
    m_obj.text(p(VM_SIGNATURE_CLAIMED_SIGNING_TIME), m_index)
  }
  func getCoverageEndsAt() -> Int64 { m_obj.long(p(VM_SIGNATURE_COVERAGE_ENDS_AT), m_index) }
  func getHashAlgorithm() -> String { m_obj.text(p(VM_SIGNATURE_HASH_ALGORITHM), m_index) }
  func getProfile() -> PDFSignatureProfiles { .from(m_obj.int(p(VM_SIGNATURE_PROFILE), m_index)) }
  func getReason() -> String { m_obj.text(p(VM_SIGNATURE_REASON), m_index) }
  func getSignatureType() -> PDFSignatureTypes { .from(m_obj.int(p(VM_SIGNATURE_TYPE), m_index)) }
  func getSignerCertIndex() -> Int32 { m_obj.int(p(VM_SIGNATURE_SIGNER_CERT_INDEX), m_index) }
  func getTimestampCertIndex() -> Int32 { m_obj.int(p(VM_SIGNATURE_TIMESTAMP_CERT_INDEX), m_index) }
  func getTimestamped() -> Bool { m_obj.bool(p(VM_SIGNATURE_TIMESTAMPED), m_index) }
  func getValidatedSigningTime() -> String {
    m_obj.text(p(VM_SIGNATURE_VALIDATED_SIGNING_TIME), m_index)
  }
  func getValidationResult() -> SignatureValidationResults {
    .from(m_obj.int(p(VM_SIGNATURE_VALIDATION_RESULT), m_index))
  }
  func getWidgetHeight() -> String { m_obj.text(p(VM_SIGNATURE_WIDGET_HEIGHT), m_index) }
  func getWidgetOffsetX() -> String { m_obj.text(p(VM_SIGNATURE_WIDGET_OFFSET_X), m_index) }
  func getWidgetOffsetY() -> String { m_obj.text(p(VM_SIGNATURE_WIDGET_OFFSET_Y), m_index) }
  func getWidgetPages() -> String { m_obj.text(p(VM_SIGNATURE_WIDGET_PAGES), m_index) }
  func getWidgetWidth() -> String { m_obj.text(p(VM_SIGNATURE_WIDGET_WIDTH), m_index) }
  // generate-members: end
}

final class _FirewallView: _GroupView, FirewallDelegate {
  private func p(_ field: VellumarkFirewallFields) -> Int { base + _field(field) }

  // generate-members: begin _FirewallView
  func getAutoDetect() -> Bool { m_obj.bool(p(VM_FIREWALL_AUTO_DETECT), m_index) }
  func setAutoDetect(_ value: Bool) { m_obj.set(p(VM_FIREWALL_AUTO_DETECT), m_index, bool: value) }
  func getFirewallType() -> FirewallTypes { .from(m_obj.int(p(VM_FIREWALL_TYPE), m_index)) }
  func setFirewallType(_ value: FirewallTypes) {
    m_obj.set(p(VM_FIREWALL_TYPE), m_index, int: value.rawValue)
  }
  func getHost() -> String { m_obj.text(p(VM_FIREWALL_HOST), m_index) }
  func setHost(_ value: String) { m_obj.set(p(VM_FIREWALL_HOST), m_index, text: value) }
  func getPassword() -> String { m_obj.text(p(VM_FIREWALL_PASSWORD), m_index) }
  func setPassword(_ value: String) { m_obj.set(p(VM_FIREWALL_PASSWORD), m_index, text: value) }
  func getPort() -> Int32 { m_obj.int(p(VM_FIREWALL_PORT), m_index) }
  func setPort(_ value: Int32) { m_obj.set(p(VM_FIREWALL_PORT), m_index, int: value) }
  func getUser() -> String { m_obj.text(p(VM_FIREWALL_USER), m_index) }
  func setUser(_ value: String) { m_obj.set(p(VM_FIREWALL_USER), m_index, text: value) }
  // generate-members: end
}

extension Firewall {
  func _write(_ component: _Component, _ base: Int) {
    let autoDetect = autoDetect, type = firewallType, host = host, password = password
    let port = port, user = user
    component.set(base + _field(VM_FIREWALL_AUTO_DETECT), bool: autoDetect)
    component.set(base + _field(VM_FIREWALL_TYPE), int: type.rawValue)
    component.set(base + _field(VM_FIREWALL_HOST), text: host)
    component.set(base + _field(VM_FIREWALL_PASSWORD), text: password)
    component.set(base + _field(VM_FIREWALL_PORT), int: port)
    component.set(base + _field(VM_FIREWALL_USER), text: user)
  }
}

final class _ProxyView: _GroupView, ProxyDelegate {
  private func p(_ field: VellumarkProxyFields) -> Int { base + _field(field) }

  // generate-members: begin _ProxyView
  func getAuthScheme() -> ProxyAuthSchemes { .from(m_obj.int(p(VM_PROXY_AUTH_SCHEME), m_index)) }
  func setAuthScheme(_ value: ProxyAuthSchemes) {
    m_obj.set(p(VM_PROXY_AUTH_SCHEME), m_index, int: value.rawValue)
  }
  func getAutoDetect() -> Bool { m_obj.bool(p(VM_PROXY_AUTO_DETECT), m_index) }
  func setAutoDetect(_ value: Bool) { m_obj.set(p(VM_PROXY_AUTO_DETECT), m_index, bool: value) }
  func getPassword() -> String { m_obj.text(p(VM_PROXY_PASSWORD), m_index) }
  func setPassword(_ value: String) { m_obj.set(p(VM_PROXY_PASSWORD), m_index, text: value) }
  func getPort() -> Int32 { m_obj.int(p(VM_PROXY_PORT), m_index) }
  func setPort(_ value: Int32) { m_obj.set(p(VM_PROXY_PORT), m_index, int: value) }
  func getServer() -> String { m_obj.text(p(VM_PROXY_SERVER), m_index) }
  func setServer(_ value: String) { m_obj.set(p(VM_PROXY_SERVER), m_index, text: value) }
  func getSsl() -> ProxySSLTypes { .from(m_obj.int(p(VM_PROXY_SSL), m_index)) }
  func setSsl(_ value: ProxySSLTypes) { m_obj.set(p(VM_PROXY_SSL), m_index, int: value.rawValue) }
  func getUser() -> String { m_obj.text(p(VM_PROXY_USER), m_index) }
  func setUser(_ value: String) { m_obj.set(p(VM_PROXY_USER), m_index, text: value) }
  // generate-members: end
}

extension Proxy {
  func _write(_ component: _Component, _ base: Int) {
    let scheme = authScheme, autoDetect = autoDetect, password = password, port = port
    let server = server, ssl = ssl, user = user
    component.set(base + _field(VM_PROXY_AUTH_SCHEME), int: scheme.rawValue)
    component.set(base + _field(VM_PROXY_AUTO_DETECT), bool: autoDetect)
    component.set(base + _field(VM_PROXY_PASSWORD), text: password)
    component.set(base + _field(VM_PROXY_PORT), int: port)
    component.set(base + _field(VM_PROXY_SERVER), text: server)
    component.set(base + _field(VM_PROXY_SSL), int: ssl.rawValue)
    component.set(base + _field(VM_PROXY_USER), text: user)
  }
}

/// The delegate of a list that a component hands out. `writer` reads the fields of an element
/// that select it and answers what writes them into a position; a list without one is read-only.
final class _ListDelegate<T>: VellumarkListProtocol {
  let m_obj: _Component
  let countProperty: Int
  let element: (Int32) -> T
  let writer: ((T) -> (Int32) -> Void)?

  init(
    _ component: _Component, count: Int, element: @escaping (Int32) -> T,
    writer: ((T) -> (Int32) -> Void)? = nil
  ) {
    m_obj = component
    countProperty = count
    self.element = element
    self.writer = writer
  }

  var count: Int32 { m_obj.int(countProperty) }
  func get(at index: Int32) -> Any { element(index) }

  func add(_ value: Any) {
    guard let writer, let value = value as? T else { return }
    let write = writer(value)
    let n = count
    m_obj.set(countProperty, int: n + 1)
    write(n)
  }

  func remove(at index: Int32) {
    guard let writer else { return }
    let n = count
    guard n > 0, index >= 0, index < n else { return }
    let later = (index + 1..<n).map { writer(element($0)) }
    for (k, write) in zip(index..<n - 1, later) { write(k) }
    m_obj.set(countProperty, int: n - 1)
  }

  /// Replaces the component's entries with those of `list`, read whole before anything is
  /// written: `list` may be this very list, or another list of the same component.
  func assign(_ list: VellumarkReadonlyList<T>) {
    guard let writer else { return }
    let writes = list.map(writer)
    m_obj.set(countProperty, int: Int32(writes.count))
    for (k, write) in writes.enumerated() { write(Int32(k)) }
  }
}

/// Makes an attached list over a delegate.
func _attach<L: VellumarkReadonlyList<T>, T>(_ list: L, _ delegate: _ListDelegate<T>) -> L {
  list.m_obj = delegate
  return list
}

/// The attached list of a writable group, built on first use and kept in `cache`, with its
/// delegate, which list assignment goes through.
func _writable<T>(_ cache: inout VellumarkList<T>?, _ make: () -> _ListDelegate<T>) -> (
  list: VellumarkList<T>, delegate: _ListDelegate<T>
) {
  if let list = cache, let delegate = list.m_obj as? _ListDelegate<T> { return (list, delegate) }
  let delegate = make()
  let list = _attach([] as VellumarkList<T>, delegate)
  cache = list
  return (list, delegate)
}

extension _ListDelegate where T == Certificate {
  /// A list of certificates whose count and base are the group's property numbers.
  static func certificates(_ component: _Component, count: Int, base: Int) -> Self {
    Self(
      component, count: count,
      element: { index in
        let cert = Certificate()
        cert.m_obj = _CertificateView(component, base, index)
        return cert
      },
      writer: { $0._writer(component, base) })
  }
}

extension _ListDelegate where T == PDFAttachment {
  static func attachments(_ component: _Component, count: Int, base: Int) -> Self {
    Self(
      component, count: count,
      element: { index in
        let attachment = PDFAttachment()
        attachment.m_obj = _AttachmentView(component, base, index)
        return attachment
      },
      writer: { $0._writer(component, base) })
  }
}

/// A value of a single property group of a component, such as its signing certificate: bound to
/// the group's properties when the component hands it out, written field by field when assigned.
protocol _ComponentGroup: AnyObject {
  init()
  func _bind(_ component: _Component, _ base: Int)
  func _write(_ component: _Component, _ base: Int)
}

extension Certificate: _ComponentGroup {
  func _bind(_ component: _Component, _ base: Int) { m_obj = _CertificateView(component, base) }
  func _write(_ component: _Component, _ base: Int) { _writer(component, base)(0) }
}

extension Firewall: _ComponentGroup {
  func _bind(_ component: _Component, _ base: Int) { m_obj = _FirewallView(component, base) }
}

extension Proxy: _ComponentGroup {
  func _bind(_ component: _Component, _ base: Int) { m_obj = _ProxyView(component, base) }
}

/// What `make` answers, made on first use and kept in `cache`, so that two reads answer the same
/// object.
func _cached<T: AnyObject>(_ cache: inout T?, _ make: () -> T) -> T {
  if let value = cache { return value }
  let value = make()
  cache = value
  return value
}

/// The group at `base`, made on first use and kept in `cache`.
func _group<G: _ComponentGroup>(_ cache: inout G?, _ component: _Component, _ base: Int) -> G {
  _cached(&cache) {
    let value = G()
    value._bind(component, base)
    return value
  }
}

/// Writes every field of `value` into the group at `base`; the next read makes a new object.
func _assign<G: _ComponentGroup>(
  _ cache: inout G?, _ value: G, _ component: _Component, _ base: Int
) {
  cache = nil
  value._write(component, base)
}

/// The element of a writable list that a component holds at a count property and a first field.
protocol _ListElement {
  static func _delegate(_ component: _Component, count: Int, base: Int) -> _ListDelegate<Self>
}

extension Certificate: _ListElement {
  static func _delegate(_ component: _Component, count: Int, base: Int) -> _ListDelegate<
    Certificate
  > {
    .certificates(component, count: count, base: base)
  }
}

extension PDFAttachment: _ListElement {
  static func _delegate(_ component: _Component, count: Int, base: Int) -> _ListDelegate<
    PDFAttachment
  > {
    .attachments(component, count: count, base: base)
  }
}

/// The numbers of a list: its count property and its first field.
typealias _ListNumbers = (count: Int, base: Int)

/// The writable list at `numbers`, made on first use and kept in `cache`.
func _list<T: _ListElement>(
  _ cache: inout VellumarkList<T>?, _ component: _Component, _ numbers: _ListNumbers
) -> VellumarkList<T> {
  _writable(&cache) { T._delegate(component, count: numbers.count, base: numbers.base) }.list
}

/// Replaces the entries of the list at `numbers` with those of `list` (see `_ListDelegate.assign`).
func _assign<T: _ListElement>(
  _ cache: inout VellumarkList<T>?, _ list: VellumarkList<T>, _ component: _Component,
  _ numbers: _ListNumbers
) {
  _writable(&cache) { T._delegate(component, count: numbers.count, base: numbers.base) }
    .delegate.assign(list)
}

/// The read-only list at `numbers`, made on first use and kept in `cache`; `element` binds a new
/// element to the entry at an index.
func _readonly<T>(
  _ cache: inout VellumarkReadonlyList<T>?, _ component: _Component, _ numbers: _ListNumbers,
  _ element: @escaping (_Component, Int, Int32) -> T
) -> VellumarkReadonlyList<T> {
  _cached(&cache) {
    let base = numbers.base
    return _attach(
      VellumarkReadonlyList<T>(),
      _ListDelegate(component, count: numbers.count) { element(component, base, $0) })
  }
}
