import CVellumark
import Foundation
import XCTest

@testable import Vellumark

/// Answers each text replacement: the first gets another substitute, the second is skipped.
final class Replacer: PDFEditDelegate {
  var seen: [(page: Int32, pattern: String, substitute: String)] = []
  func onDocumentInfo(pageCount: Int32) {}
  func onError(errorCode: Int32, description: String) {}
  func onLog(logLevel: Int32, message: String, logType: String) {}
  func onPassword(available: Bool, cancel: inout Bool) {}
  func onRecipientInfo(
    issuer: String, serialNumber: String, subjectKeyIdentifier: String, available: Bool,
    cancel: inout Bool
  ) {}
  func onReplaceText(
    pageIndex: Int32, entryIndex: Int32, offset: Int32, pattern: String, substitute: inout String,
    skip: inout Bool
  ) {
    seen.append((pageIndex, pattern, substitute))
    if seen.count == 1 { substitute = "Author" }
    if seen.count == 2 { skip = true }
  }
}

/// The components that change a document's pages, form and objects, each judged by qpdf or
/// poppler.
final class PageTests: XCTestCase {
  func testEditCopiesAPageAndReplacesText() throws {
    let folder = try makeFolder()
    let output = folder.appendingPathComponent("merged.pdf").path
    func open() throws -> PDFEdit {
      let edit = PDFEdit()
      // A reset switches PDF/A on, which this sample does not claim.
      _ = try edit.config(configurationString: "EnforcePDFA=false")
      edit.inputFile = sample
      try edit.open()
      return edit
    }
    let first = try open(), second = try open()
    try second.selectPage(pageIndex: 0)
    XCTAssertNotEqual(second.selectedPage.handle, 0)
    second.selectedPage.handle = 0  // the selection's handle cannot be written
    XCTAssertNotEqual(second.selectedPage.handle, 0)
    first.newPage = second.selectedPage
    XCTAssertNotEqual(first.newPage.handle, 0)
    try first.appendPage()

    let replacer = Replacer()
    first.delegate = replacer
    XCTAssertEqual(
      try first.replaceDocumentText(pattern: "Consultant", value: "Writer"), 3)
    XCTAssertEqual(replacer.seen.map(\.substitute), ["Writer", "Writer", "Writer", "Writer"])
    first.outputFile = output
    first.overwrite = true
    try first.close()

    XCTAssertEqual(try judge("qpdf", "--show-npages", output).output, "2\n")
    let text = try judge("pdftotext", "-layout", output, "-").output
    // The first answer on the first page, the second skipped, the copied page as asked.
    for line in [
      "The Author will write", "For the Consultant", "The Writer will", "For the Writer",
    ] {
      XCTAssertTrue(text.contains(line), line + " in " + text)
    }
  }

  func testEditAttachesFilesThatQpdfLists() throws {
    let folder = try makeFolder()
    let output = folder.appendingPathComponent("attached.pdf").path
    let edit = PDFEdit()
    _ = try edit.config(configurationString: "EnforcePDFA=false")
    edit.inputFile = sample
    try edit.open()
    for name in ["first.txt", "second.txt", "third.txt"] {
      edit.attachments.append(
        PDFAttachment(data: Data("text of \(name)".utf8), name: name, description: "about " + name))
    }
    XCTAssertEqual(edit.attachments.map(\.name), ["first.txt", "second.txt", "third.txt"])
    // Removal through the list moves the later entries down.
    edit.attachments.remove(at: 0)
    XCTAssertEqual(edit.attachments.map(\.name), ["second.txt", "third.txt"])
    XCTAssertEqual(edit.attachments[0].description_, "about second.txt")
    XCTAssertEqual(edit.attachments[1].dataB, Data("text of third.txt".utf8))
    edit.outputFile = output
    try edit.close()

    let listed = try judge("qpdf", "--list-attachments", output)
    XCTAssertEqual(listed.status, 0, listed.output)
    XCTAssertTrue(listed.output.contains("second.txt"), listed.output)
    XCTAssertTrue(listed.output.contains("third.txt"), listed.output)
    XCTAssertFalse(listed.output.contains("first.txt"), listed.output)
    let shown = try judge("qpdf", "--show-attachment=third.txt", output)
    XCTAssertEqual(shown.output, "text of third.txt")
  }

  func testFormAddsFieldsThatQpdfFinds() throws {
    let folder = try makeFolder()
    let file = folder.appendingPathComponent("form.pdf").path
    let form = PDFForm()
    _ = try form.config(configurationString: "EnforcePDFA=false")
    try form.createNew()
    try form.setFont(name: "Helvetica", size: "12", style: "", color: "#000000")
    XCTAssertEqual(form.font.name, "Helvetica")
    try form.setPosition(x: "72", y: "700")
    try form.addCaption(caption: "Name:")
    XCTAssertEqual(try form.addTextBox(name: "name", defaultValue: "Ada", password: false), 0)
    XCTAssertEqual(try form.addCheckBox(name: "agree", defaultValue: true), 1)
    XCTAssertEqual(form.fields.count, 2)
    XCTAssertEqual(form.fields[0].fieldName, "name")
    XCTAssertFalse(form.fields[0] === form.fields[0])
    form.fields[0].value = "changed"  // the elements are read-only
    XCTAssertEqual(form.fields[0].value, "Ada")
    XCTAssertEqual(try form.findField(name: "agree"), 1)
    form.outputFile = file
    try form.close()

    let shown = try judge("qpdf", "--json", "--json-key=acroform", file)
    XCTAssertEqual(shown.status, 0, shown.output)
    XCTAssertTrue(shown.output.contains("\"fullname\": \"name\""), shown.output)
    XCTAssertTrue(shown.output.contains("\"fullname\": \"agree\""), shown.output)
    XCTAssertTrue(shown.output.contains("\"value\": \"u:Ada\""), shown.output)

    let reader = PDFForm()
    reader.inputFile = file
    try reader.open()
    XCTAssertEqual(reader.fields.map(\.fullName), ["name", "agree"])
    XCTAssertEqual(
      reader.fields.map(\.fieldType), [Int32(ftTextBox.rawValue), Int32(ftCheckBox.rawValue)])
  }

  func testExplorerShowsAndChangesObjects() throws {
    let folder = try makeFolder()
    let output = folder.appendingPathComponent("explored.pdf").path
    let explorer = PDFExplorer()
    explorer.inputFile = sample
    try explorer.open()
    XCTAssertTrue(explorer.rootObjects.map(\.path).contains("/Root"))
    let selected = explorer.selectedObjects
    try explorer.select(filter: "/Root/Pages/Kids[0]/MediaBox", clearExistingSelection: true)
    XCTAssertEqual(selected.count, 1)
    XCTAssertEqual(selected[0].elementCount, 4)
    XCTAssertEqual(
      try explorer.addPrimitive(basePath: "/Root", objectName: "Lang", value: "en"), "/Root/Lang")
    explorer.outputFile = output
    try explorer.close()

    let qdf = try judge("qpdf", "--qdf", "--object-streams=disable", output, "-")
    XCTAssertTrue(qdf.output.contains("/Lang (en)"), qdf.output)
    XCTAssertEqual(try judge("qpdf", "--check", output).status, 0)
  }

  /// A component hands out each of its groups and lists once: two reads answer the same object,
  /// and assigning newPage makes the next read a new one.
  func testGroupsAndListsAreKeptBetweenReads() {
    let edit = PDFEdit(), form = PDFForm(), explorer = PDFExplorer()
    XCTAssertTrue(edit.font === edit.font)
    XCTAssertTrue(edit.position === edit.position)
    XCTAssertTrue(edit.selectedPage === edit.selectedPage)
    XCTAssertFalse(edit.selectedPage === edit.newPage)
    let page = edit.newPage
    XCTAssertTrue(page === edit.newPage)
    edit.newPage = page
    XCTAssertFalse(page === edit.newPage)
    XCTAssertTrue(form.font === form.font)
    XCTAssertTrue(form.position === form.position)
    XCTAssertFalse(form.font === edit.font)
    XCTAssertTrue(form.fields === form.fields)
    XCTAssertTrue(explorer.rootObjects === explorer.rootObjects)
    XCTAssertTrue(explorer.selectedObjects === explorer.selectedObjects)
    XCTAssertFalse(explorer.rootObjects === explorer.selectedObjects)
    let manager = CertMgr()
    XCTAssertTrue(manager.certExtensions === manager.certExtensions)
  }
}
