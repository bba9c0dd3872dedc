import XCTest
@testable import Vellumark

final class ListTests: XCTestCase {
  func testStandAlone() {
    XCTAssertTrue(VellumarkReadonlyList<PDFObject>().isEmpty)
  }
}
