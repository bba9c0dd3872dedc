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
    let verdict = try signAndVerify(
      document: sample, key: try makeSigner(in: folder), password: "secret",
      output: folder.appendingPathComponent("signed.pdf").path)
    XCTAssertEqual(verdict, .svrValid)
    XCTAssertThrowsError(
      try signAndVerify(
        document: sample, key: "/nonexistent.pfx", password: "", output: folder.path + "/x.pdf"))
  }
}
