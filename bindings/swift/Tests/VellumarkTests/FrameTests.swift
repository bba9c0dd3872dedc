import CVellumark
import Foundation
import XCTest

@testable import Vellumark

/// Answers a password request as it is told to.
final class PasswordAnswer: PDFDecryptDelegate {
  enum Answer { case cancel, proceed, untouched }
  let answer: Answer
  var asked = 0
  init(_ answer: Answer) { self.answer = answer }

  func onError(errorCode: Int32, description: String) {}
  func onLog(logLevel: Int32, message: String, logType: String) {}
  func onPassword(available: Bool, cancel: inout Bool) {
    asked += 1
    switch answer {
    case .cancel: cancel = true
    case .proceed: cancel = false
    case .untouched: break
    }
  }
  func onRecipientInfo(
    issuer: String, serialNumber: String, subjectKeyIdentifier: String, available: Bool,
    cancel: inout Bool
  ) {}
}

/// A list delegate that records what reaches it.
final class RecordingList: VellumarkListProtocol {
  var items: [Int] = [10, 20]
  var removed: [Int32] = []
  func add(_ element: Any) { if let item = element as? Int { items.append(item) } }
  func remove(at index: Int32) { removed.append(index) }
  func get(at index: Int32) -> Any { items[Int(index)] }
  var count: Int32 { Int32(items.count) }
}

final class FrameTests: XCTestCase {
  /// Raises an event the way the library does: through the callback, with one slot an argument.
  func raise(_ component: _Component, _ event: Int, _ slots: inout [UnsafeMutableRawPointer?]) {
    var lengths = [Int32](repeating: 0, count: slots.count)
    let context = Unmanaged.passUnretained(component).toOpaque()
    _ = _callback(context, Int32(event), Int32(slots.count - 1), &slots, &lengths)
  }

  func testPasswordAnswerReachesTheLibrarysSlot() {
    let cases: [(PasswordAnswer?, Int, Int)] = [
      (nil, 2, 2), (nil, 0, 0),  // no delegate: the slot stays as the library filled it
      (PasswordAnswer(.cancel), 0, 1), (PasswordAnswer(.proceed), 2, 0),
      (PasswordAnswer(.untouched), 2, 1), (PasswordAnswer(.untouched), 0, 0),
    ]
    for (delegate, passed, expected) in cases {
      let decrypter = PDFDecrypt()
      decrypter.delegate = delegate
      var slots: [UnsafeMutableRawPointer?] = [
        UnsafeMutableRawPointer(bitPattern: 1), UnsafeMutableRawPointer(bitPattern: passed), nil,
      ]
      raise(decrypter.m_obj, VM_CRYPT_EVENT_PASSWORD, &slots)
      XCTAssertEqual(Int(bitPattern: slots[1]), expected, "passed \(passed)")
      XCTAssertEqual(delegate?.asked ?? 1, 1)
    }
  }

  func testSignatureInfoWritesBothFlags() {
    final class ChainOnly: PDFVerifyDelegate {
      func onChainCert(
        certEncoded: Data, certSubject: String, certIssuer: String, validationTime: String,
        validationResult: inout Int32, validationDetails: inout Int32
      ) { validationResult = 5 }
      func onDocumentInfo(pageCount: Int32, signatureCount: Int32) {}
      func onError(errorCode: Int32, description: String) {}
      func onLog(logLevel: Int32, message: String, logType: String) {}
      func onPassword(available: Bool, cancel: inout Bool) {}
      func onRecipientInfo(
        issuer: String, serialNumber: String, subjectKeyIdentifier: String, available: Bool,
        cancel: inout Bool
      ) {}
      func onSignatureInfo(
        signatureIndex: Int32, validateSignature: inout Bool, validateChain: inout Bool
      ) { validateChain = true }
      func onSignatureProcessed(
        signatureIndex: Int32, signatureValidationResult: Int32, chainValidationResult: Int32,
        chainValidationDetails: Int32
      ) {}
      func onSSLServerAuthentication(
        certEncoded: Data, certSubject: String, certIssuer: String, status: String,
        accept: inout Bool
      ) {}
      func onSSLStatus(message: String) {}
    }
    let verifier = PDFVerify()
    verifier.delegate = ChainOnly()
    var info: [UnsafeMutableRawPointer?] = [nil, nil, nil, nil]
    raise(verifier.m_obj, VM_EVENT_SIGNATURE_INFO, &info)
    XCTAssertEqual(info.prefix(3).map { Int(bitPattern: $0) }, [0, 0, 1])

    let subject = strdup("CN=Chain")!
    defer { free(subject) }
    var chain: [UnsafeMutableRawPointer?] = [
      nil, UnsafeMutableRawPointer(subject), nil, nil, UnsafeMutableRawPointer(bitPattern: 3),
      UnsafeMutableRawPointer(bitPattern: 7), nil,
    ]
    raise(verifier.m_obj, VM_EVENT_CHAIN_CERT, &chain)
    XCTAssertEqual(Int(bitPattern: chain[4]), 5)
    XCTAssertEqual(Int(bitPattern: chain[5]), 7)
  }

  func testCancelledPasswordRequestFailsTheDecryption() throws {
    let folder = try makeFolder()
    let encrypted = folder.appendingPathComponent("encrypted.pdf").path
    XCTAssertEqual(
      try judge("qpdf", "--encrypt", "user", "owner", "256", "--", sample, encrypted).status, 0)
    let answer = PasswordAnswer(.cancel)
    let decrypter = PDFDecrypt()
    decrypter.delegate = answer
    decrypter.inputFile = encrypted
    decrypter.password = "wrong"
    XCTAssertThrowsError(try decrypter.decrypt()) { error in
      guard case VellumarkError.Error(let code, let message, let source) = error else {
        return XCTFail("\(error)")
      }
      XCTAssertNotEqual(code, 0)
      XCTAssertFalse(message.isEmpty)
      XCTAssertEqual(source, "PDFDecrypt")
    }
    XCTAssertGreaterThan(answer.asked, 0)
    XCTAssertTrue(decrypter.outputData.isEmpty)
  }

  /// Each failure carries what the library itself reports for the same call on a handle of its
  /// own.
  func testFailuresThrowTheComponentsCodeAndText() throws {
    let missing = "/nonexistent/input.pdf"
    func expected(_ run: () -> (Int32, String)) -> (Int32, String) { run() }
    let cases: [(String, () throws -> Void, (Int32, String))] = [
      (
        "CertMgr", { try CertMgr().readCertificate(fileName: missing) },
        expected {
          let h = Vellumark_CertMgr_Create(nil, nil, nil, 0)
          defer { _ = Vellumark_CertMgr_Destroy(h) }
          var args: [UnsafeMutableRawPointer?] = [UnsafeMutableRawPointer(strdup(missing)), nil]
          defer { free(args[0]) }
          var lengths: [Int32] = [0, 0]
          let code = Vellumark_CertMgr_Do(
            h, Int32(VM_CERTMGR_DO_READ_CERTIFICATE), 1, &args, &lengths, nil)
          return (code, String(cString: Vellumark_CertMgr_GetLastError(h)))
        }
      ),
      (
        "PDFSign",
        {
          let signer = PDFSign()
          signer.inputFile = missing
          try signer.sign()
        },
        expected {
          let h = Vellumark_PDFSign_Create(nil, nil, nil, 0)
          defer { _ = Vellumark_PDFSign_Destroy(h) }
          _ = Vellumark_PDFSign_Set(
            h, Int32(VM_SIGN_INPUT_FILE), 0, missing, Int32(missing.utf8.count))
          var args: [UnsafeMutableRawPointer?] = [nil]
          var lengths: [Int32] = [0]
          let code = Vellumark_PDFSign_Do(h, Int32(VM_SIGN_DO_SIGN), 0, &args, &lengths, nil)
          return (code, String(cString: Vellumark_PDFSign_GetLastError(h)))
        }
      ),
    ]
    for (source, run, (code, text)) in cases {
      XCTAssertNotEqual(code, 0)
      XCTAssertThrowsError(try run(), source) { error in
        guard case VellumarkError.Error(let thrownCode, let message, let thrownSource) = error
        else {
          return XCTFail("\(error)")
        }
        XCTAssertEqual(thrownCode, code, source)
        XCTAssertEqual(message, text, source)
        XCTAssertEqual(thrownSource, source)
      }
    }
    // The other three name themselves too, and a call that then succeeds does not throw.
    let verifier = PDFVerify()
    verifier.inputFile = missing
    XCTAssertThrowsError(try verifier.verify()) { XCTAssertEqual(source(of: $0), "PDFVerify") }
    XCTAssertNoThrow(try verifier.reset())
    let encrypter = PDFEncrypt()
    encrypter.inputFile = missing
    XCTAssertThrowsError(try encrypter.encrypt()) { XCTAssertEqual(source(of: $0), "PDFEncrypt") }
    let decrypter = PDFDecrypt()
    decrypter.inputFile = missing
    XCTAssertThrowsError(try decrypter.encrypted()) { XCTAssertEqual(source(of: $0), "PDFDecrypt") }
  }

  func source(of error: Error) -> String {
    guard case VellumarkError.Error(_, _, let source) = error else { return "" }
    return source
  }

  func testChoicesThatNameNoCaseReadAsTheDefault() {
    let verifier = PDFVerify()
    verifier.m_obj.set(VM_VERIFY_VALIDATION_POLICY, int: 42)
    verifier.m_obj.set(VM_VERIFY_TRUST_SOURCES, int: -1)
    // The component keeps the numbers it was given; the binding must not stop on them.
    XCTAssertEqual(verifier.m_obj.int(VM_VERIFY_VALIDATION_POLICY), 42)
    XCTAssertEqual(verifier.validationPolicy, .vpNone)
    XCTAssertEqual(verifier.trustSources, .tsManual)
    verifier.validationPolicy = .vpBestEffort
    XCTAssertEqual(verifier.validationPolicy, .vpBestEffort)

    let signer = PDFSign()
    signer.m_obj.set(VM_SIGN_PROXY + _field(VM_PROXY_SSL), int: 9)
    signer.m_obj.set(VM_SIGN_FIREWALL + _field(VM_FIREWALL_TYPE), int: 4)
    signer.m_obj.set(VM_SIGN_SIGNING_CERT + _field(VM_CERT_STORE_TYPE), int: 50)
    XCTAssertEqual(signer.proxy.ssl, .psAutomatic)
    XCTAssertEqual(signer.firewall.firewallType, .fwNone)
    XCTAssertEqual(signer.signingCert.storeType, .cstUser)

    XCTAssertEqual(CertStoreTypes(rawValue: 99), .cstAuto)
    XCTAssertNil(CertStoreTypes(rawValue: 24))
    XCTAssertEqual(FirewallTypes(rawValue: 10), .fwSOCKS4A)
    XCTAssertNil(FirewallTypes(rawValue: 4))
    XCTAssertEqual(CertStoreTypes.from(-1), .cstUser)
  }

  /// Three certificates made by CertMgr, in their encoded form.
  func certificates(_ names: [String]) throws -> [Certificate] {
    try names.enumerated().map { i, name in
      let maker = CertMgr()
      try maker.createCertificate(certSubject: "CN=" + name, serialNumber: Int32(i + 1))
      return Certificate(encoded: maker.cert.encodedB)
    }
  }

  func testListsAndCertificatesCopiedOntoThemselvesStayWhole() throws {
    let signer = PDFSign()
    signer.knownCerts = VellumarkList(try certificates(["A", "B", "C"]))
    XCTAssertEqual(signer.knownCerts.map(\.subject), ["CN=A", "CN=B", "CN=C"])

    // Each source field is read before any entry is written.
    signer.knownCerts = VellumarkList(signer.knownCerts.filter { $0.subject != "CN=A" })
    XCTAssertEqual(signer.knownCerts.map(\.subject), ["CN=B", "CN=C"])
    signer.knownCerts = signer.knownCerts
    XCTAssertEqual(signer.knownCerts.map(\.subject), ["CN=B", "CN=C"])

    // One component's live list copied into another list of the same component.
    signer.trustedCerts = signer.knownCerts
    XCTAssertEqual(signer.trustedCerts.map(\.subject), ["CN=B", "CN=C"])
    let trusted = signer.trustedCerts
    XCTAssertTrue(trusted === signer.trustedCerts)

    signer.knownCerts.append(try certificates(["D"])[0])
    signer.knownCerts.remove(at: 0)
    XCTAssertEqual(signer.knownCerts.map(\.subject), ["CN=C", "CN=D"])
    let kept = signer.knownCerts[1]
    signer.knownCerts.remove(at: 1)
    XCTAssertEqual(signer.knownCerts.count, 1)
    XCTAssertEqual(kept.subject, "")  // its position is gone: no text, and no stop

    signer.signingCert = try certificates(["Signer"])[0]
    let first = signer.signingCert
    signer.signingCert = signer.signingCert
    XCTAssertEqual(signer.signingCert.subject, "CN=Signer")
    XCTAssertFalse(first === signer.signingCert)
    XCTAssertEqual(first.subject, "CN=Signer")

    // documentCerts is read-only, also in its elements.
    XCTAssertTrue(signer.documentCerts.isEmpty)
  }

  func testWhatWasHandedOutOutlivesTheComponent() throws {
    var signer: PDFSign? = PDFSign()
    signer?.knownCerts = VellumarkList(try certificates(["Kept"]))
    let known = try XCTUnwrap(signer?.knownCerts)
    let cert = try XCTUnwrap(signer?.signingCert)
    weak var gone = signer
    signer = nil
    XCTAssertNil(gone)
    XCTAssertEqual(known.map(\.subject), ["CN=Kept"])
    cert.storePassword = "still reaches the handle"
    XCTAssertEqual(cert.storePassword, "still reaches the handle")
  }

  func testListModes() {
    let list: VellumarkList<Int> = [1, 2, 3]
    let iterator = list.makeIterator()
    list.remove(at: 1)
    list.append(4)
    XCTAssertEqual(Array(list), [1, 3, 4])
    XCTAssertEqual(Array(IteratorSequence(iterator)), [1, 2, 3])
    XCTAssertTrue(VellumarkList<Int>([]).isEmpty)

    let recording = RecordingList()
    let attached = VellumarkList<Int>([])
    attached.m_obj = recording
    XCTAssertEqual(Array(attached), [10, 20])
    attached.append(30)
    recording.items.append(40)  // the component changed under the list
    XCTAssertEqual(attached.count, 4)
    attached.remove(at: -1)
    XCTAssertEqual(recording.removed, [-1])

    let extensions = CertMgr().certExtensions
    extensions.append(CertExtension(oid: "2.5.29.19", value: Data([0x30, 0]), critical: true))
    XCTAssertEqual(extensions.count, 0)
  }

  func testValueDefaultsAndErrorBridging() {
    let cert = Certificate()
    XCTAssertEqual(cert.store, "MY")
    XCTAssertEqual(cert.storeB, Data("MY".utf8))
    cert.storeB = Data([0x41, 0xFF, 0x42])
    XCTAssertEqual(cert.store, "A\u{FFFD}B")
    XCTAssertEqual(Proxy(server: "proxy", port: 8080).ssl, .psAutomatic)
    XCTAssertEqual(Proxy().port, 80)
    XCTAssertEqual(PDFField().pageIndex, -1)
    XCTAssertEqual(PDFSignature().widgetWidth, "70")
    XCTAssertEqual(PDFAttachment(fileName: "a.txt", description: "A").description_, "A")

    let error = VellumarkError.Error(-3, "broken", "PDFSign") as NSError
    XCTAssertEqual(error.code, -3)
    XCTAssertEqual(error.userInfo["Message"] as? String, "broken")
    XCTAssertEqual(
      VellumarkError.Error(1, "", "PDFSign").errorSource["Source"] as? String, "PDFSign")
  }
}
