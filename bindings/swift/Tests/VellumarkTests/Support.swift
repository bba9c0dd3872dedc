import Foundation
import XCTest

@testable import Vellumark

/// The checkout's root, which holds the sample document.
let checkout = URL(fileURLWithPath: #filePath).deletingLastPathComponent()
  .appendingPathComponent("../../../..").standardized
let sample = checkout.appendingPathComponent("examples/agreement.pdf").path

/// A new empty folder for one test's files.
func makeFolder() throws -> URL {
  let folder = FileManager.default.temporaryDirectory
    .appendingPathComponent("vellumark-swift-\(UUID().uuidString)")
  try FileManager.default.createDirectory(at: folder, withIntermediateDirectories: true)
  return folder
}

struct Run {
  let status: Int32
  let output: String
}

/// Runs one of the independent programs that judge the library's output, with its output and
/// errors together.
@discardableResult
func judge(_ program: String, _ arguments: String...) throws -> Run {
  try judge(program, arguments)
}

@discardableResult
func judge(_ program: String, _ arguments: [String]) throws -> Run {
  let process = Process()
  process.executableURL = URL(fileURLWithPath: "/usr/bin/" + program)
  process.arguments = arguments
  let pipe = Pipe()
  process.standardOutput = pipe
  process.standardError = pipe
  try process.run()
  let data = pipe.fileHandleForReading.readDataToEndOfFile()
  process.waitUntilExit()
  return Run(status: process.terminationStatus, output: String(decoding: data, as: UTF8.self))
}

/// A key and a self-signed certificate made by openssl, in a PKCS#12 file with the password
/// "secret".
func makeSigner(in folder: URL, subject: String = "/CN=Swift Signer") throws -> String {
  let key = folder.appendingPathComponent("key.pem").path
  let cert = folder.appendingPathComponent("cert.pem").path
  let pfx = folder.appendingPathComponent("signer.pfx").path
  let made = try judge(
    "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
    "-days", "30", "-subj", subject)
  XCTAssertEqual(made.status, 0, made.output)
  let packed = try judge(
    "openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout",
    "pass:secret")
  XCTAssertEqual(packed.status, 0, packed.output)
  return pfx
}

/// A signer of the sample document into `output` in `folder`, with a key of its own from
/// makeSigner.
func makeSampleSigner(in folder: URL, writing output: String) throws -> PDFSign {
  let signer = PDFSign()
  signer.inputFile = sample
  signer.outputFile = folder.appendingPathComponent(output).path
  signer.signingCert = Certificate(
    storeType: .cstPFXFile, store: try makeSigner(in: folder), storePassword: "secret",
    subject: "*")
  // No authority vouches for a self-signed certificate, which the default policy refuses.
  signer.validationPolicy = .vpNone
  return signer
}
