import CVellumark
import Foundation

/// The events that every component raises, which every delegate hears.
public protocol VellumarkLogDelegate {
  func onError(errorCode: Int32, description: String)
  func onLog(logLevel: Int32, message: String, logType: String)
}

/// The events of a component that opens a document: its password and the certificate of a
/// recipient that could decrypt it.
public protocol VellumarkDocumentDelegate: VellumarkLogDelegate {
  func onPassword(available: Bool, cancel: inout Bool)
  func onRecipientInfo(
    issuer: String, serialNumber: String, subjectKeyIdentifier: String, available: Bool,
    cancel: inout Bool)
}

/// How a component hands an event to its delegate: a null text as "", and an in/out flag as a Bool
/// whose new value goes back to the core.
public protocol _LogEventForwarding: AnyObject {
  var _logDelegate: VellumarkLogDelegate? { get }
}

extension _LogEventForwarding {
  public func onError(_ errorCode: Int32, _ description: String?) {
    _logDelegate?.onError(errorCode: errorCode, description: description ?? "")
  }
  public func onLog(_ logLevel: Int32, _ message: String?, _ logType: String?) {
    _logDelegate?.onLog(logLevel: logLevel, message: message ?? "", logType: logType ?? "")
  }
}

/// Lends an in/out flag of the core to a handler as a Bool, and writes back what the handler left
/// there.
func _withFlag(_ flag: UnsafeMutablePointer<Int32>, _ body: (inout Bool) -> Void) {
  var value = flag.pointee != 0
  body(&value)
  flag.pointee = value ? 1 : 0
}

public protocol _DocumentEventForwarding: _LogEventForwarding {
  var _documentDelegate: VellumarkDocumentDelegate? { get }
}

extension _DocumentEventForwarding {
  public var _logDelegate: VellumarkLogDelegate? { _documentDelegate }

  public func onPassword(_ available: Bool, _ cancel: UnsafeMutablePointer<Int32>) {
    guard let delegate = _documentDelegate else { return }
    _withFlag(cancel) { delegate.onPassword(available: available, cancel: &$0) }
  }
  public func onRecipientInfo(
    _ issuer: String?, _ serialNumber: String?, _ subjectKeyIdentifier: String?,
    _ available: Bool, _ cancel: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = _documentDelegate else { return }
    _withFlag(cancel) {
      delegate.onRecipientInfo(
        issuer: issuer ?? "", serialNumber: serialNumber ?? "",
        subjectKeyIdentifier: subjectKeyIdentifier ?? "", available: available, cancel: &$0)
    }
  }

  /// The events of PDFEncrypt and PDFDecrypt, by their numbers.
  func _deliverCryptEvent(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_CRYPT_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_CRYPT_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    case VM_CRYPT_EVENT_PASSWORD: a.slot(1) { onPassword(a.bool(0), $0) }
    case VM_CRYPT_EVENT_RECIPIENT_INFO:
      a.slot(4) { onRecipientInfo(a.text(0), a.text(1), a.text(2), a.bool(3), $0) }
    default: break
    }
  }
}
