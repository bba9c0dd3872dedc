import CVellumark
import Foundation

/// The events that PDFSign and PDFVerify raise alike, which their delegates hear.
public protocol PDFSignatureEventsDelegate: VellumarkDocumentDelegate {
  func onChainCert(
    certEncoded: Data, certSubject: String, certIssuer: String, validationTime: String,
    validationResult: inout Int32, validationDetails: inout Int32)
  func onDocumentInfo(pageCount: Int32, signatureCount: Int32)
  func onSignatureInfo(
    signatureIndex: Int32, validateSignature: inout Bool, validateChain: inout Bool)
  func onSignatureProcessed(
    signatureIndex: Int32, signatureValidationResult: Int32, chainValidationResult: Int32,
    chainValidationDetails: Int32)
  func onSSLServerAuthentication(
    certEncoded: Data, certSubject: String, certIssuer: String, status: String, accept: inout Bool)
  func onSSLStatus(message: String)
}

/// What PDFSign and PDFVerify do alike with an event: hand it to the delegate, a null text as "",
/// and an in/out flag as a Bool whose new value goes back to the core.
public protocol _SignatureEventForwarding: _DocumentEventForwarding {
  var _signatureDelegate: PDFSignatureEventsDelegate? { get }
}

extension _SignatureEventForwarding {
  public var _documentDelegate: VellumarkDocumentDelegate? { _signatureDelegate }

  public func onChainCert(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?,
    _ validationTime: String?, _ validationResult: UnsafeMutablePointer<Int32>,
    _ validationDetails: UnsafeMutablePointer<Int32>
  ) {
    _signatureDelegate?.onChainCert(
      certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
      certIssuer: certIssuer ?? "", validationTime: validationTime ?? "",
      validationResult: &validationResult.pointee, validationDetails: &validationDetails.pointee)
  }
  public func onDocumentInfo(_ pageCount: Int32, _ signatureCount: Int32) {
    _signatureDelegate?.onDocumentInfo(pageCount: pageCount, signatureCount: signatureCount)
  }
  public func onSignatureInfo(
    _ signatureIndex: Int32, _ validateSignature: UnsafeMutablePointer<Int32>,
    _ validateChain: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = _signatureDelegate else { return }
    _withFlag(validateSignature) { signature in
      _withFlag(validateChain) {
        delegate.onSignatureInfo(
          signatureIndex: signatureIndex, validateSignature: &signature, validateChain: &$0)
      }
    }
  }
  public func onSignatureProcessed(
    _ signatureIndex: Int32, _ signatureValidationResult: Int32, _ chainValidationResult: Int32,
    _ chainValidationDetails: Int32
  ) {
    _signatureDelegate?.onSignatureProcessed(
      signatureIndex: signatureIndex, signatureValidationResult: signatureValidationResult,
      chainValidationResult: chainValidationResult, chainValidationDetails: chainValidationDetails)
  }
  public func onSSLServerAuthentication(
    _ certEncoded: Data?, _ certSubject: String?, _ certIssuer: String?, _ status: String?,
    _ accept: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = _signatureDelegate else { return }
    _withFlag(accept) {
      delegate.onSSLServerAuthentication(
        certEncoded: certEncoded ?? Data(), certSubject: certSubject ?? "",
        certIssuer: certIssuer ?? "", status: status ?? "", accept: &$0)
    }
  }
  public func onSSLStatus(_ message: String?) {
    _signatureDelegate?.onSSLStatus(message: message ?? "")
  }

  func _deliverSignatureEvent(_ event: Int32, _ a: _EventArguments) {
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
}
