import Foundation
import XCTest

@testable import Vellumark

/// A loopback time-stamp authority: tests/http/http_peer.py answering with `openssl ts -reply`.
final class TimestampAuthority {
  let folder: URL
  let url: String
  private let process = Process()

  init() throws {
    folder = try makeFolder()
    let path = folder.path
    for arguments in [
      [
        "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "\(path)/root.key", "-out", "\(path)/root.pem", "-days", "30", "-subj",
        "/CN=Swift Root", "-addext", "basicConstraints=critical,CA:TRUE",
      ],
      [
        "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "\(path)/tsa.key", "-out", "\(path)/tsa.pem", "-days", "30", "-subj",
        "/CN=Swift TSA", "-CA", "\(path)/root.pem", "-CAkey", "\(path)/root.key", "-addext",
        "extendedKeyUsage=critical,timeStamping", "-addext", "keyUsage=critical,digitalSignature",
      ],
    ] {
      let made = try judge("openssl", arguments)
      XCTAssertEqual(made.status, 0, made.output)
    }
    try """
    [tsa]
    default_tsa=authority
    [authority]
    serial=tsa.serial
    signer_digest=sha256
    default_policy=1.2.3.4.1
    digests=sha256,sha384,sha512
    ess_cert_id_alg=sha256

    """.write(to: folder.appendingPathComponent("tsa.cnf"), atomically: true, encoding: .utf8)
    try "01\n".write(
      to: folder.appendingPathComponent("tsa.serial"), atomically: true, encoding: .utf8)

    process.executableURL = URL(fileURLWithPath: "/usr/bin/python3")
    process.arguments = ["-u", checkout.appendingPathComponent("tests/http/http_peer.py").path]
    process.environment = ["FILES_DIR": path, "TSA_NAME": "tsa", "PATH": "/usr/bin:/bin"]
    process.currentDirectoryURL = folder
    let output = Pipe()
    process.standardOutput = output
    try process.run()
    // The peer prints its port, then serves until it is stopped.
    var line = Data()
    while let byte = try output.fileHandleForReading.read(upToCount: 1), !byte.isEmpty,
      byte != Data("\n".utf8)
    {
      line.append(byte)
    }
    url = "http://127.0.0.1:\(String(decoding: line, as: UTF8.self))/tsa"
  }

  /// The number of the next token, as openssl counts them.
  var serial: String {
    (try? String(contentsOf: folder.appendingPathComponent("tsa.serial"), encoding: .utf8)) ?? ""
  }

  deinit {
    process.terminate()
    process.waitUntilExit()
  }
}

final class WaitingTests: XCTestCase {
  /// While sign waits two seconds for a slow authority, the sockets wait in the run loop: the
  /// application's timer keeps firing.
  func testTimersTickDuringASlowTimestamp() throws {
    let authority = try TimestampAuthority()
    let folder = try makeFolder()
    let signer = try makeSampleSigner(in: folder, writing: "stamped.pdf")
    signer.timestampServer = authority.url + "?delay=2"

    var ticks = 0
    let timer = Timer(timeInterval: 0.1, repeats: true) { _ in ticks += 1 }
    RunLoop.current.add(timer, forMode: .common)
    let started = Date()
    try signer.sign()
    let took = Date().timeIntervalSince(started)
    timer.invalidate()
    print("slow time-stamp: \(String(format: "%.2f", took)) s, \(ticks) ticks")

    XCTAssertGreaterThanOrEqual(took, 2)
    XCTAssertGreaterThanOrEqual(ticks, Int(took * 10) / 2)
    // openssl counts the tokens that it issued.
    XCTAssertTrue(authority.serial.hasPrefix("02"), authority.serial)
  }
}
