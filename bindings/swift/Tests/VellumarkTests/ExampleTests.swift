import Foundation
import XCTest

@testable import Vellumark

final class ExampleTests: XCTestCase {
  func testTheReadmeShowsTheExampleThatRuns() throws {
    let readme = try String(
      contentsOf: checkout.appendingPathComponent("README.md"), encoding: .utf8)
    let shown = try XCTUnwrap(readme.components(separatedBy: "```swift\n").dropFirst().first)
      .components(separatedBy: "```").first
    let example = try String(
      contentsOf: URL(fileURLWithPath: #filePath).deletingLastPathComponent()
        .appendingPathComponent("ReadmeExample.swift"), encoding: .utf8)
    XCTAssertEqual(shown, example)

    let folder = try makeFolder()
    let key = try makeSigner(in: folder)
    let output = folder.appendingPathComponent("signed.pdf").path
    // Twice into the same file, as a user runs it again.
    for _ in 0..<2 {
      XCTAssertEqual(
        try signAndVerify(document: sample, key: key, password: "secret", output: output),
        .svrValid)
    }
    XCTAssertThrowsError(
      try signAndVerify(
        document: sample, key: "/nonexistent.pfx", password: "", output: folder.path + "/x.pdf"))
  }

  func testAStoreThatCannotBeOpenedGivesItsOwnReason() throws {
    let folder = try makeFolder()
    let key = try makeSigner(in: folder)
    XCTAssertThrowsError(
      try signAndVerify(
        document: sample, key: key, password: "wrong", output: folder.path + "/x.pdf")
    ) { error in
      guard case VellumarkError.Error(let code, let message, let source) = error else {
        return XCTFail("\(error)")
      }
      XCTAssertEqual(message, "The certificate store could not be opened (Wrong password).")
      XCTAssertNotEqual(code, 843)
      XCTAssertEqual(source, "PDFSign")
    }
    // A certificate that opens afterwards clears the reason: the same signer then signs.
    let signer = PDFSign()
    signer.inputFile = sample
    signer.outputFile = folder.path + "/y.pdf"
    signer.signingCert = Certificate(
      storeType: .cstPFXFile, store: key, storePassword: "wrong", subject: "*")
    signer.signingCert = Certificate(
      storeType: .cstPFXFile, store: key, storePassword: "secret", subject: "*")
    signer.validationPolicy = .vpNone
    XCTAssertNoThrow(try signer.sign())
  }
}
