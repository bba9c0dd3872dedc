import Foundation

// Each value class is stand-alone (it holds its values) or attached: a component stored a view of
// its own in `m_obj`, and every property then reads and writes the component at that moment.

// generate-members: begin values
protocol CertificateDelegate {
  func getEffectiveDate() -> String
  func getExpirationDate() -> String
  func getExtendedKeyUsage() -> String
  func getFingerprint() -> String
  func getFingerprintSHA1() -> String
  func getFingerprintSHA256() -> String
  func getIssuer() -> String
  func getPrivateKey() -> String
  func getPrivateKeyAvailable() -> Bool
  func getPrivateKeyContainer() -> String
  func getPublicKey() -> String
  func getPublicKeyAlgorithm() -> String
  func getPublicKeyLength() -> Int32
  func getSerialNumber() -> String
  func getSignatureAlgorithm() -> String
  func getStoreB() -> Data
  func setStoreB(_ value: Data)
  func getStore() -> String
  func setStore(_ value: String)
  func getStorePassword() -> String
  func setStorePassword(_ value: String)
  func getStoreType() -> CertStoreTypes
  func setStoreType(_ value: CertStoreTypes)
  func getSubjectAltNames() -> String
  func getThumbprintMD5() -> String
  func getThumbprintSHA1() -> String
  func getThumbprintSHA256() -> String
  func getUsage() -> String
  func getUsageFlags() -> Int32
  func getVersion() -> String
  func getSubject() -> String
  func setSubject(_ value: String)
  func getEncodedB() -> Data
  func setEncodedB(_ value: Data)
  func getEncoded() -> String
  func setEncoded(_ value: String)
}

/// A certificate, and where a component finds it: a store and its password, or its encoded form.
public final class Certificate {
  var m_obj: CertificateDelegate?

  public init() {}
  var m_effectiveDate: String = ""
  var m_expirationDate: String = ""
  var m_extendedKeyUsage: String = ""
  var m_fingerprint: String = ""
  var m_fingerprintSHA1: String = ""
  var m_fingerprintSHA256: String = ""
  var m_issuer: String = ""
  var m_privateKey: String = ""
  var m_privateKeyAvailable: Bool = false
  var m_privateKeyContainer: String = ""
  var m_publicKey: String = ""
  var m_publicKeyAlgorithm: String = ""
  var m_publicKeyLength: Int32 = 0
  var m_serialNumber: String = ""
  var m_signatureAlgorithm: String = ""
  var m_store: Data = Data("MY".utf8)
  var m_storePassword: String = ""
  var m_storeType: CertStoreTypes = .cstUser
  var m_subjectAltNames: String = ""
  var m_thumbprintMD5: String = ""
  var m_thumbprintSHA1: String = ""
  var m_thumbprintSHA256: String = ""
  var m_usage: String = ""
  var m_usageFlags: Int32 = 0
  var m_version: String = ""
  var m_subject: String = ""
  var m_encoded: Data = Data()

  public var effectiveDate: String { m_obj.map { $0.getEffectiveDate() } ?? m_effectiveDate }
  public var expirationDate: String { m_obj.map { $0.getExpirationDate() } ?? m_expirationDate }
  public var extendedKeyUsage: String {
    m_obj.map { $0.getExtendedKeyUsage() } ?? m_extendedKeyUsage
  }
  public var fingerprint: String { m_obj.map { $0.getFingerprint() } ?? m_fingerprint }
  public var fingerprintSHA1: String { m_obj.map { $0.getFingerprintSHA1() } ?? m_fingerprintSHA1 }
  public var fingerprintSHA256: String {
    m_obj.map { $0.getFingerprintSHA256() } ?? m_fingerprintSHA256
  }
  public var issuer: String { m_obj.map { $0.getIssuer() } ?? m_issuer }
  public var privateKey: String { m_obj.map { $0.getPrivateKey() } ?? m_privateKey }
  public var privateKeyAvailable: Bool {
    m_obj.map { $0.getPrivateKeyAvailable() } ?? m_privateKeyAvailable
  }
  public var privateKeyContainer: String {
    m_obj.map { $0.getPrivateKeyContainer() } ?? m_privateKeyContainer
  }
  public var publicKey: String { m_obj.map { $0.getPublicKey() } ?? m_publicKey }
  public var publicKeyAlgorithm: String {
    m_obj.map { $0.getPublicKeyAlgorithm() } ?? m_publicKeyAlgorithm
  }
  public var publicKeyLength: Int32 { m_obj.map { $0.getPublicKeyLength() } ?? m_publicKeyLength }
  public var serialNumber: String { m_obj.map { $0.getSerialNumber() } ?? m_serialNumber }
  public var signatureAlgorithm: String {
    m_obj.map { $0.getSignatureAlgorithm() } ?? m_signatureAlgorithm
  }
  public var storeB: Data {
    get { m_obj.map { $0.getStoreB() } ?? m_store }
    set { if let view = m_obj { view.setStoreB(newValue) } else { m_store = newValue } }
  }
  public var store: String {
    get { m_obj.map { $0.getStore() } ?? String(decoding: m_store, as: UTF8.self) }
    set { if let view = m_obj { view.setStore(newValue) } else { m_store = Data(newValue.utf8) } }
  }
  public var storePassword: String {
    get { m_obj.map { $0.getStorePassword() } ?? m_storePassword }
    set {
      if let view = m_obj { view.setStorePassword(newValue) } else { m_storePassword = newValue }
    }
  }
  public var storeType: CertStoreTypes {
    get { m_obj.map { $0.getStoreType() } ?? m_storeType }
    set { if let view = m_obj { view.setStoreType(newValue) } else { m_storeType = newValue } }
  }
  public var subjectAltNames: String { m_obj.map { $0.getSubjectAltNames() } ?? m_subjectAltNames }
  public var thumbprintMD5: String { m_obj.map { $0.getThumbprintMD5() } ?? m_thumbprintMD5 }
  public var thumbprintSHA1: String { m_obj.map { $0.getThumbprintSHA1() } ?? m_thumbprintSHA1 }
  public var thumbprintSHA256: String {
    m_obj.map { $0.getThumbprintSHA256() } ?? m_thumbprintSHA256
  }
  public var usage: String { m_obj.map { $0.getUsage() } ?? m_usage }
  public var usageFlags: Int32 { m_obj.map { $0.getUsageFlags() } ?? m_usageFlags }
  public var version: String { m_obj.map { $0.getVersion() } ?? m_version }
  public var subject: String {
    get { m_obj.map { $0.getSubject() } ?? m_subject }
    set { if let view = m_obj { view.setSubject(newValue) } else { m_subject = newValue } }
  }
  public var encodedB: Data {
    get { m_obj.map { $0.getEncodedB() } ?? m_encoded }
    set { if let view = m_obj { view.setEncodedB(newValue) } else { m_encoded = newValue } }
  }
  public var encoded: String {
    get { m_obj.map { $0.getEncoded() } ?? String(decoding: m_encoded, as: UTF8.self) }
    set {
      if let view = m_obj { view.setEncoded(newValue) } else { m_encoded = Data(newValue.utf8) }
    }
  }
}

protocol CertExtensionDelegate {
  func getCritical() -> Bool
  func getOid() -> String
  func getValueB() -> Data
  func getValue() -> String
}

/// An extension of a certificate.
public final class CertExtension {
  var m_obj: CertExtensionDelegate?

  init() {}
  var m_critical: Bool = false
  var m_oid: String = ""
  var m_value: Data = Data()

  public var critical: Bool { m_obj.map { $0.getCritical() } ?? m_critical }
  public var oid: String { m_obj.map { $0.getOid() } ?? m_oid }
  public var valueB: Data { m_obj.map { $0.getValueB() } ?? m_value }
  public var value: String {
    m_obj.map { $0.getValue() } ?? String(decoding: m_value, as: UTF8.self)
  }
}

protocol FirewallDelegate {
  func getAutoDetect() -> Bool
  func setAutoDetect(_ value: Bool)
  func getFirewallType() -> FirewallTypes
  func setFirewallType(_ value: FirewallTypes)
  func getHost() -> String
  func setHost(_ value: String)
  func getPassword() -> String
  func setPassword(_ value: String)
  func getPort() -> Int32
  func setPort(_ value: Int32)
  func getUser() -> String
  func setUser(_ value: String)
}

/// The firewall through which a component connects.
public final class Firewall {
  var m_obj: FirewallDelegate?

  public init() {}
  var m_autoDetect: Bool = false
  var m_firewallType: FirewallTypes = .fwNone
  var m_host: String = ""
  var m_password: String = ""
  var m_port: Int32 = 0
  var m_user: String = ""

  public var autoDetect: Bool {
    get { m_obj.map { $0.getAutoDetect() } ?? m_autoDetect }
    set { if let view = m_obj { view.setAutoDetect(newValue) } else { m_autoDetect = newValue } }
  }
  public var firewallType: FirewallTypes {
    get { m_obj.map { $0.getFirewallType() } ?? m_firewallType }
    set {
      if let view = m_obj { view.setFirewallType(newValue) } else { m_firewallType = newValue }
    }
  }
  public var host: String {
    get { m_obj.map { $0.getHost() } ?? m_host }
    set { if let view = m_obj { view.setHost(newValue) } else { m_host = newValue } }
  }
  public var password: String {
    get { m_obj.map { $0.getPassword() } ?? m_password }
    set { if let view = m_obj { view.setPassword(newValue) } else { m_password = newValue } }
  }
  public var port: Int32 {
    get { m_obj.map { $0.getPort() } ?? m_port }
    set { if let view = m_obj { view.setPort(newValue) } else { m_port = newValue } }
  }
  public var user: String {
    get { m_obj.map { $0.getUser() } ?? m_user }
    set { if let view = m_obj { view.setUser(newValue) } else { m_user = newValue } }
  }
}

protocol ProxyDelegate {
  func getAuthScheme() -> ProxyAuthSchemes
  func setAuthScheme(_ value: ProxyAuthSchemes)
  func getAutoDetect() -> Bool
  func setAutoDetect(_ value: Bool)
  func getPassword() -> String
  func setPassword(_ value: String)
  func getPort() -> Int32
  func setPort(_ value: Int32)
  func getServer() -> String
  func setServer(_ value: String)
  func getSsl() -> ProxySSLTypes
  func setSsl(_ value: ProxySSLTypes)
  func getUser() -> String
  func setUser(_ value: String)
}

/// The HTTP proxy through which a component downloads.
public final class Proxy {
  var m_obj: ProxyDelegate?

  public init() {}
  var m_authScheme: ProxyAuthSchemes = .authBasic
  var m_autoDetect: Bool = false
  var m_password: String = ""
  var m_port: Int32 = 80
  var m_server: String = ""
  var m_ssl: ProxySSLTypes = .psAutomatic
  var m_user: String = ""

  public var authScheme: ProxyAuthSchemes {
    get { m_obj.map { $0.getAuthScheme() } ?? m_authScheme }
    set { if let view = m_obj { view.setAuthScheme(newValue) } else { m_authScheme = newValue } }
  }
  public var autoDetect: Bool {
    get { m_obj.map { $0.getAutoDetect() } ?? m_autoDetect }
    set { if let view = m_obj { view.setAutoDetect(newValue) } else { m_autoDetect = newValue } }
  }
  public var password: String {
    get { m_obj.map { $0.getPassword() } ?? m_password }
    set { if let view = m_obj { view.setPassword(newValue) } else { m_password = newValue } }
  }
  public var port: Int32 {
    get { m_obj.map { $0.getPort() } ?? m_port }
    set { if let view = m_obj { view.setPort(newValue) } else { m_port = newValue } }
  }
  public var server: String {
    get { m_obj.map { $0.getServer() } ?? m_server }
    set { if let view = m_obj { view.setServer(newValue) } else { m_server = newValue } }
  }
  public var ssl: ProxySSLTypes {
    get { m_obj.map { $0.getSsl() } ?? m_ssl }
    set { if let view = m_obj { view.setSsl(newValue) } else { m_ssl = newValue } }
  }
  public var user: String {
    get { m_obj.map { $0.getUser() } ?? m_user }
    set { if let view = m_obj { view.setUser(newValue) } else { m_user = newValue } }
  }
}

protocol PDFAttachmentDelegate {
  func getContentType() -> String
  func setContentType(_ value: String)
  func getCreationDate() -> String
  func setCreationDate(_ value: String)
  func getDataB() -> Data
  func setDataB(_ value: Data)
  func getData() -> String
  func setData(_ value: String)
  func getDescription_() -> String
  func setDescription_(_ value: String)
  func getFileName() -> String
  func setFileName(_ value: String)
  func getModificationDate() -> String
  func setModificationDate(_ value: String)
  func getName() -> String
  func setName(_ value: String)
  func getSize() -> Int64
}

/// A file attached to a document.
public final class PDFAttachment {
  var m_obj: PDFAttachmentDelegate?

  public init() {}
  var m_contentType: String = ""
  var m_creationDate: String = ""
  var m_data: Data = Data()
  var m_description_: String = ""
  var m_fileName: String = ""
  var m_modificationDate: String = ""
  var m_name: String = ""
  var m_size: Int64 = 0

  public var contentType: String {
    get { m_obj.map { $0.getContentType() } ?? m_contentType }
    set { if let view = m_obj { view.setContentType(newValue) } else { m_contentType = newValue } }
  }
  public var creationDate: String {
    get { m_obj.map { $0.getCreationDate() } ?? m_creationDate }
    set {
      if let view = m_obj { view.setCreationDate(newValue) } else { m_creationDate = newValue }
    }
  }
  public var dataB: Data {
    get { m_obj.map { $0.getDataB() } ?? m_data }
    set { if let view = m_obj { view.setDataB(newValue) } else { m_data = newValue } }
  }
  public var data: String {
    get { m_obj.map { $0.getData() } ?? String(decoding: m_data, as: UTF8.self) }
    set { if let view = m_obj { view.setData(newValue) } else { m_data = Data(newValue.utf8) } }
  }
  public var description_: String {
    get { m_obj.map { $0.getDescription_() } ?? m_description_ }
    set {
      if let view = m_obj { view.setDescription_(newValue) } else { m_description_ = newValue }
    }
  }
  public var fileName: String {
    get { m_obj.map { $0.getFileName() } ?? m_fileName }
    set { if let view = m_obj { view.setFileName(newValue) } else { m_fileName = newValue } }
  }
  public var modificationDate: String {
    get { m_obj.map { $0.getModificationDate() } ?? m_modificationDate }
    set {
      if let view = m_obj {
        view.setModificationDate(newValue)
      } else {
        m_modificationDate = newValue
      }
    }
  }
  public var name: String {
    get { m_obj.map { $0.getName() } ?? m_name }
    set { if let view = m_obj { view.setName(newValue) } else { m_name = newValue } }
  }
  public var size: Int64 { m_obj.map { $0.getSize() } ?? m_size }
}

protocol PDFFieldDelegate {
  func getAction() -> String
  func setAction(_ value: String)
  func getAltName() -> String
  func setAltName(_ value: String)
  func getCaption() -> String
  func setCaption(_ value: String)
  func getDefaultValue() -> String
  func setDefaultValue(_ value: String)
  func getFieldName() -> String
  func setFieldName(_ value: String)
  func getFieldType() -> Int32
  func getFullName() -> String
  func getHeight() -> String
  func setHeight(_ value: String)
  func getMaxLen() -> Int32
  func setMaxLen(_ value: Int32)
  func getOffsetX() -> String
  func setOffsetX(_ value: String)
  func getOffsetY() -> String
  func setOffsetY(_ value: String)
  func getOptions() -> String
  func setOptions(_ value: String)
  func getPageIndex() -> Int32
  func getTerminal() -> Bool
  func getValue() -> String
  func setValue(_ value: String)
  func getVisible() -> Bool
  func setVisible(_ value: Bool)
  func getWidth() -> String
  func setWidth(_ value: String)
}

/// A form field of a document.
public final class PDFField {
  var m_obj: PDFFieldDelegate?

  public init() {}
  var m_action: String = ""
  var m_altName: String = ""
  var m_caption: String = ""
  var m_defaultValue: String = ""
  var m_fieldName: String = ""
  var m_fieldType: Int32 = 0
  var m_fullName: String = ""
  var m_height: String = "0"
  var m_maxLen: Int32 = 0
  var m_offsetX: String = "0"
  var m_offsetY: String = "0"
  var m_options: String = ""
  var m_pageIndex: Int32 = -1
  var m_terminal: Bool = true
  var m_value: String = ""
  var m_visible: Bool = false
  var m_width: String = "0"

  public var action: String {
    get { m_obj.map { $0.getAction() } ?? m_action }
    set { if let view = m_obj { view.setAction(newValue) } else { m_action = newValue } }
  }
  public var altName: String {
    get { m_obj.map { $0.getAltName() } ?? m_altName }
    set { if let view = m_obj { view.setAltName(newValue) } else { m_altName = newValue } }
  }
  public var caption: String {
    get { m_obj.map { $0.getCaption() } ?? m_caption }
    set { if let view = m_obj { view.setCaption(newValue) } else { m_caption = newValue } }
  }
  public var defaultValue: String {
    get { m_obj.map { $0.getDefaultValue() } ?? m_defaultValue }
    set {
      if let view = m_obj { view.setDefaultValue(newValue) } else { m_defaultValue = newValue }
    }
  }
  public var fieldName: String {
    get { m_obj.map { $0.getFieldName() } ?? m_fieldName }
    set { if let view = m_obj { view.setFieldName(newValue) } else { m_fieldName = newValue } }
  }
  public var fieldType: Int32 { m_obj.map { $0.getFieldType() } ?? m_fieldType }
  public var fullName: String { m_obj.map { $0.getFullName() } ?? m_fullName }
  public var height: String {
    get { m_obj.map { $0.getHeight() } ?? m_height }
    set { if let view = m_obj { view.setHeight(newValue) } else { m_height = newValue } }
  }
  public var maxLen: Int32 {
    get { m_obj.map { $0.getMaxLen() } ?? m_maxLen }
    set { if let view = m_obj { view.setMaxLen(newValue) } else { m_maxLen = newValue } }
  }
  public var offsetX: String {
    get { m_obj.map { $0.getOffsetX() } ?? m_offsetX }
    set { if let view = m_obj { view.setOffsetX(newValue) } else { m_offsetX = newValue } }
  }
  public var offsetY: String {
    get { m_obj.map { $0.getOffsetY() } ?? m_offsetY }
    set { if let view = m_obj { view.setOffsetY(newValue) } else { m_offsetY = newValue } }
  }
  public var options: String {
    get { m_obj.map { $0.getOptions() } ?? m_options }
    set { if let view = m_obj { view.setOptions(newValue) } else { m_options = newValue } }
  }
  public var pageIndex: Int32 { m_obj.map { $0.getPageIndex() } ?? m_pageIndex }
  public var terminal: Bool { m_obj.map { $0.getTerminal() } ?? m_terminal }
  public var value: String {
    get { m_obj.map { $0.getValue() } ?? m_value }
    set { if let view = m_obj { view.setValue(newValue) } else { m_value = newValue } }
  }
  public var visible: Bool {
    get { m_obj.map { $0.getVisible() } ?? m_visible }
    set { if let view = m_obj { view.setVisible(newValue) } else { m_visible = newValue } }
  }
  public var width: String {
    get { m_obj.map { $0.getWidth() } ?? m_width }
    set { if let view = m_obj { view.setWidth(newValue) } else { m_width = newValue } }
  }
}

protocol PDFFontDelegate {
  func getColor() -> String
  func getName() -> String
  func getSize() -> String
  func getStyle() -> String
}

/// The font in which a component writes text.
public final class PDFFont {
  var m_obj: PDFFontDelegate?

  public init() {}
  var m_color: String = "#000000"
  var m_name: String = "Arial"
  var m_size: String = "12"
  var m_style: String = ""

  public var color: String { m_obj.map { $0.getColor() } ?? m_color }
  public var name: String { m_obj.map { $0.getName() } ?? m_name }
  public var size: String { m_obj.map { $0.getSize() } ?? m_size }
  public var style: String { m_obj.map { $0.getStyle() } ?? m_style }
}

protocol PDFMediaDelegate {
  func getContentType() -> String
  func getDataB() -> Data
  func setDataB(_ value: Data)
  func getData() -> String
  func setData(_ value: String)
  func getHeight() -> Int32
  func getSize() -> Int64
  func getWidth() -> Int32
}

/// An image or other media entry of a document.
public final class PDFMedia {
  var m_obj: PDFMediaDelegate?

  public init() {}
  var m_contentType: String = ""
  var m_data: Data = Data()
  var m_height: Int32 = 0
  var m_size: Int64 = 0
  var m_width: Int32 = 0

  public var contentType: String { m_obj.map { $0.getContentType() } ?? m_contentType }
  public var dataB: Data {
    get { m_obj.map { $0.getDataB() } ?? m_data }
    set { if let view = m_obj { view.setDataB(newValue) } else { m_data = newValue } }
  }
  public var data: String {
    get { m_obj.map { $0.getData() } ?? String(decoding: m_data, as: UTF8.self) }
    set { if let view = m_obj { view.setData(newValue) } else { m_data = Data(newValue.utf8) } }
  }
  public var height: Int32 { m_obj.map { $0.getHeight() } ?? m_height }
  public var size: Int64 { m_obj.map { $0.getSize() } ?? m_size }
  public var width: Int32 { m_obj.map { $0.getWidth() } ?? m_width }
}

protocol PDFObjectDelegate {
  func getContainer() -> Bool
  func getDisposition() -> Int32
  func getElementCount() -> Int32
  func getGenNumber() -> Int32
  func getKeys() -> String
  func getObjectNumber() -> Int32
  func getObjectType() -> Int32
  func getOffset() -> Int64
  func getPath() -> String
  func getSize() -> Int64
  func getValue() -> String
  func setValue(_ value: String)
}

/// An object of a document, addressed by its path.
public final class PDFObject {
  var m_obj: PDFObjectDelegate?

  public init() {}
  var m_container: Bool = false
  var m_disposition: Int32 = 0
  var m_elementCount: Int32 = 0
  var m_genNumber: Int32 = 0
  var m_keys: String = ""
  var m_objectNumber: Int32 = 0
  var m_objectType: Int32 = 0
  var m_offset: Int64 = 0
  var m_path: String = ""
  var m_size: Int64 = 0
  var m_value: String = ""

  public var container: Bool { m_obj.map { $0.getContainer() } ?? m_container }
  public var disposition: Int32 { m_obj.map { $0.getDisposition() } ?? m_disposition }
  public var elementCount: Int32 { m_obj.map { $0.getElementCount() } ?? m_elementCount }
  public var genNumber: Int32 { m_obj.map { $0.getGenNumber() } ?? m_genNumber }
  public var keys: String { m_obj.map { $0.getKeys() } ?? m_keys }
  public var objectNumber: Int32 { m_obj.map { $0.getObjectNumber() } ?? m_objectNumber }
  public var objectType: Int32 { m_obj.map { $0.getObjectType() } ?? m_objectType }
  public var offset: Int64 { m_obj.map { $0.getOffset() } ?? m_offset }
  public var path: String { m_obj.map { $0.getPath() } ?? m_path }
  public var size: Int64 { m_obj.map { $0.getSize() } ?? m_size }
  public var value: String {
    get { m_obj.map { $0.getValue() } ?? m_value }
    set { if let view = m_obj { view.setValue(newValue) } else { m_value = newValue } }
  }
}

protocol PDFPageDelegate {
  func getHandle() -> Int64
  func setHandle(_ value: Int64)
  func getHeight() -> String
  func getRotate() -> Int32
  func getWidth() -> String
}

/// A page of a document.
public final class PDFPage {
  var m_obj: PDFPageDelegate?

  public init() {}
  var m_handle: Int64 = 0
  var m_height: String = "0"
  var m_rotate: Int32 = 0
  var m_width: String = "0"

  public var handle: Int64 {
    get { m_obj.map { $0.getHandle() } ?? m_handle }
    set { if let view = m_obj { view.setHandle(newValue) } else { m_handle = newValue } }
  }
  public var height: String { m_obj.map { $0.getHeight() } ?? m_height }
  public var rotate: Int32 { m_obj.map { $0.getRotate() } ?? m_rotate }
  public var width: String { m_obj.map { $0.getWidth() } ?? m_width }
}

protocol PDFPagePositionDelegate {
  func getPageIndex() -> Int32
  func getX() -> String
  func getY() -> String
}

/// A position on a page.
public final class PDFPagePosition {
  var m_obj: PDFPagePositionDelegate?

  public init() {}
  var m_pageIndex: Int32 = 0
  var m_x: String = "0"
  var m_y: String = "0"

  public var pageIndex: Int32 { m_obj.map { $0.getPageIndex() } ?? m_pageIndex }
  public var x: String { m_obj.map { $0.getX() } ?? m_x }
  public var y: String { m_obj.map { $0.getY() } ?? m_y }
}

protocol PDFSignatureDelegate {
  func getAuthorName() -> String
  func getChainValidationDetails() -> Int32
  func getChainValidationResult() -> ChainValidationResults
  func getClaimedSigningTime() -> String
  func getCoverageEndsAt() -> Int64
  func getHashAlgorithm() -> String
  func getProfile() -> PDFSignatureProfiles
  func getReason() -> String
  func getSignatureType() -> PDFSignatureTypes
  func getSignerCertIndex() -> Int32
  func getTimestampCertIndex() -> Int32
  func getTimestamped() -> Bool
  func getValidatedSigningTime() -> String
  func getValidationResult() -> SignatureValidationResults
  func getWidgetHeight() -> String
  func getWidgetOffsetX() -> String
  func getWidgetOffsetY() -> String
  func getWidgetPages() -> String
  func getWidgetWidth() -> String
}

/// A signature of a document, or an empty signature field, and its verdicts.
public final class PDFSignature {
  var m_obj: PDFSignatureDelegate?

  public init() {}
  var m_authorName: String = ""
  var m_chainValidationDetails: Int32 = 0
  var m_chainValidationResult: ChainValidationResults = .cvrUnknown
  var m_claimedSigningTime: String = ""
  var m_coverageEndsAt: Int64 = 0
  var m_hashAlgorithm: String = "SHA256"
  var m_profile: PDFSignatureProfiles = .pfNone
  var m_reason: String = ""
  var m_signatureType: PDFSignatureTypes = .stLegacy
  var m_signerCertIndex: Int32 = -1
  var m_timestampCertIndex: Int32 = -1
  var m_timestamped: Bool = false
  var m_validatedSigningTime: String = ""
  var m_validationResult: SignatureValidationResults = .svrUnknown
  var m_widgetHeight: String = "70"
  var m_widgetOffsetX: String = "0"
  var m_widgetOffsetY: String = "0"
  var m_widgetPages: String = ""
  var m_widgetWidth: String = "70"

  public var authorName: String { m_obj.map { $0.getAuthorName() } ?? m_authorName }
  public var chainValidationDetails: Int32 {
    m_obj.map { $0.getChainValidationDetails() } ?? m_chainValidationDetails
  }
  public var chainValidationResult: ChainValidationResults {
    m_obj.map { $0.getChainValidationResult() } ?? m_chainValidationResult
  }
  public var claimedSigningTime: String {
    m_obj.map { $0.getClaimedSigningTime() } ?? m_claimedSigningTime
  }
  public var coverageEndsAt: Int64 { m_obj.map { $0.getCoverageEndsAt() } ?? m_coverageEndsAt }
  public var hashAlgorithm: String { m_obj.map { $0.getHashAlgorithm() } ?? m_hashAlgorithm }
  public var profile: PDFSignatureProfiles { m_obj.map { $0.getProfile() } ?? m_profile }
  public var reason: String { m_obj.map { $0.getReason() } ?? m_reason }
  public var signatureType: PDFSignatureTypes {
    m_obj.map { $0.getSignatureType() } ?? m_signatureType
  }
  public var signerCertIndex: Int32 { m_obj.map { $0.getSignerCertIndex() } ?? m_signerCertIndex }
  public var timestampCertIndex: Int32 {
    m_obj.map { $0.getTimestampCertIndex() } ?? m_timestampCertIndex
  }
  public var timestamped: Bool { m_obj.map { $0.getTimestamped() } ?? m_timestamped }
  public var validatedSigningTime: String {
    m_obj.map { $0.getValidatedSigningTime() } ?? m_validatedSigningTime
  }
  public var validationResult: SignatureValidationResults {
    m_obj.map { $0.getValidationResult() } ?? m_validationResult
  }
  public var widgetHeight: String { m_obj.map { $0.getWidgetHeight() } ?? m_widgetHeight }
  public var widgetOffsetX: String { m_obj.map { $0.getWidgetOffsetX() } ?? m_widgetOffsetX }
  public var widgetOffsetY: String { m_obj.map { $0.getWidgetOffsetY() } ?? m_widgetOffsetY }
  public var widgetPages: String { m_obj.map { $0.getWidgetPages() } ?? m_widgetPages }
  public var widgetWidth: String { m_obj.map { $0.getWidgetWidth() } ?? m_widgetWidth }
}
// generate-members: end

// The initializers make stand-alone objects; what they do not name keeps its default.

extension Certificate {
  public convenience init(encoded: Data) {
    self.init()
    m_encoded = encoded
  }
  public convenience init(
    storeType: CertStoreTypes, store: String, storePassword: String, subject: String
  ) {
    self.init(
      storeType: storeType, store: Data(store.utf8), storePassword: storePassword,
      subject: subject)
  }
  public convenience init(
    storeType: CertStoreTypes, store: Data, storePassword: String, subject: String
  ) {
    self.init()
    m_storeType = storeType
    m_store = store
    m_storePassword = storePassword
    m_subject = subject
  }
}

extension CertExtension {
  public convenience init(oid: String, value: Data, critical: Bool) {
    self.init()
    m_oid = oid
    m_value = value
    m_critical = critical
  }
}

extension Proxy {
  public convenience init(server: String, port: Int32) {
    self.init()
    m_server = server
    m_port = port
  }
  public convenience init(server: String, port: Int32, user: String, password: String) {
    self.init(server: server, port: port)
    m_user = user
    m_password = password
  }
}

extension PDFAttachment {
  public convenience init(fileName: String) {
    self.init()
    m_fileName = fileName
  }
  public convenience init(fileName: String, description: String) {
    self.init(fileName: fileName)
    m_description_ = description
  }
  public convenience init(data: Data, name: String, description: String) {
    self.init()
    m_data = data
    m_name = name
    m_description_ = description
  }
}

extension PDFMedia {
  public convenience init(data: Data) {
    self.init()
    m_data = data
  }
}

extension PDFObject {
  public convenience init(objectType: Int32, path: String) {
    self.init()
    m_objectType = objectType
    m_path = path
  }
}
