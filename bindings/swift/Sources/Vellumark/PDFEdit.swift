import CVellumark
import Foundation

public protocol PDFEditDelegate: VellumarkDocumentDelegate {
  func onDocumentInfo(pageCount: Int32)
  func onReplaceText(
    pageIndex: Int32, entryIndex: Int32, offset: Int32, pattern: String, substitute: inout String,
    skip: inout Bool)
}

/// The new page, whose handle says which page insertPage and appendPage copy, or the selected
/// page, whose handle can only be read.
final class _PDFEditPage: PDFPageDelegate {
  let m_obj: _Component
  let handle: Int, height: Int, rotate: Int, width: Int
  let readOnly: Bool

  init(_ component: _Component, handle: Int, height: Int, rotate: Int, width: Int, settable: Bool) {
    m_obj = component
    (self.handle, self.height, self.rotate, self.width) = (handle, height, rotate, width)
    readOnly = !settable
  }

  // generate-members: begin _PDFEditPage
  func getHandle() -> Int64 { m_obj.long(handle) }
  func setHandle(_ value: Int64) { if !readOnly { m_obj.set(handle, long: value) } }
  func getHeight() -> String { m_obj.text(height) }
  func getRotate() -> Int32 { m_obj.int(rotate) }
  func getWidth() -> String { m_obj.text(width) }
  // generate-members: end
}

/// One image of the document's pages.
final class _PDFEditMedia: _ElementView, PDFMediaDelegate {
  // generate-members: begin _PDFEditMedia
  func getContentType() -> String { m_obj.text(VM_EDIT_MEDIA_CONTENT_TYPE, m_index) }
  func getDataB() -> Data { m_obj.bytes(VM_EDIT_MEDIA_DATA, m_index) }
  func setDataB(_ value: Data) { m_obj.set(VM_EDIT_MEDIA_DATA, m_index, bytes: value) }
  func getData() -> String { m_obj.bytesAsText(VM_EDIT_MEDIA_DATA, m_index) }
  func setData(_ value: String) { m_obj.set(VM_EDIT_MEDIA_DATA, m_index, bytesFromText: value) }
  func getHeight() -> Int32 { m_obj.int(VM_EDIT_MEDIA_HEIGHT, m_index) }
  func getSize() -> Int64 { m_obj.long(VM_EDIT_MEDIA_SIZE, m_index) }
  func getWidth() -> Int32 { m_obj.int(VM_EDIT_MEDIA_WIDTH, m_index) }
  // generate-members: end
}

/// Edits a document: its pages and their text, text blocks, images and drawings, attachments and
/// properties.
public final class PDFEdit: _EventSink, _DocumentEventForwarding {
  let m_obj: _Component
  var m_delegate: PDFEditDelegate?
  // generate-members: begin storage
  var m_decryptionCert: Certificate?
  // generate-members: end
  var m_attachments: VellumarkList<PDFAttachment>?
  var m_font: PDFFont?
  var m_media: VellumarkList<PDFMedia>?
  var m_newPage: PDFPage?
  var m_position: PDFPagePosition?
  var m_selectedPage: PDFPage?

  public init() {
    m_obj = _Component(.pdfEdit)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFEditDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public func onDocumentInfo(_ pageCount: Int32) {
    m_delegate?.onDocumentInfo(pageCount: pageCount)
  }
  /// `substitute` holds the text that the component proposes, nil when it proposes none; what the
  /// handler leaves there becomes the substitute.
  public func onReplaceText(
    _ pageIndex: Int32, _ entryIndex: Int32, _ offset: Int32, _ pattern: String?,
    _ substitute: UnsafeMutablePointer<String?>, _ skip: UnsafeMutablePointer<Int32>
  ) {
    guard let delegate = m_delegate else { return }
    var text = substitute.pointee ?? ""
    _withFlag(skip) {
      delegate.onReplaceText(
        pageIndex: pageIndex, entryIndex: entryIndex, offset: offset, pattern: pattern ?? "",
        substitute: &text, skip: &$0)
    }
    substitute.pointee = text
  }

  public var _documentDelegate: VellumarkDocumentDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_EDIT_EVENT_DOCUMENT_INFO: onDocumentInfo(a.int(0))
    case VM_EDIT_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_EDIT_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    case VM_EDIT_EVENT_PASSWORD: a.slot(1) { onPassword(a.bool(0), $0) }
    case VM_EDIT_EVENT_RECIPIENT_INFO:
      a.slot(4) { onRecipientInfo(a.text(0), a.text(1), a.text(2), a.bool(3), $0) }
    case VM_EDIT_EVENT_REPLACE_TEXT:
      let record = a.record(4)
      let proposed = Vellumark_EvtStr(record, Int32(VM_EVTSTR_GET), nil, 0).map {
        String(cString: $0.assumingMemoryBound(to: CChar.self))
      }
      var substitute = proposed
      a.slot(5) { onReplaceText(a.int(0), a.int(1), a.int(2), a.text(3), &substitute, $0) }
      if substitute != proposed, let substitute {
        // The record keeps a copy: the Swift text does not outlive this call.
        _ = Vellumark_EvtStr(record, Int32(VM_EVTSTR_SET_COPY), substitute, 0)
      }
    default: break
    }
  }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  /// Removing an element moves the later ones down and lowers the count; removeAttachment is the
  /// component's own removal.
  public var attachments: VellumarkList<PDFAttachment> {
    get { _list(&m_attachments, m_obj, (VM_EDIT_ATTACHMENT_COUNT, VM_EDIT_ATTACHMENT)) }
    set { _assign(&m_attachments, newValue, m_obj, (VM_EDIT_ATTACHMENT_COUNT, VM_EDIT_ATTACHMENT)) }
  }

  // generate-members: begin properties
  public var decryptionCert: Certificate {
    get { _group(&m_decryptionCert, m_obj, VM_EDIT_DECRYPTION_CERT) }
    set { _assign(&m_decryptionCert, newValue, m_obj, VM_EDIT_DECRYPTION_CERT) }
  }
  // generate-members: end
  public var font: PDFFont {
    _font(
      &m_font, m_obj, color: VM_EDIT_FONT_COLOR, name: VM_EDIT_FONT_NAME, size: VM_EDIT_FONT_SIZE,
      style: VM_EDIT_FONT_STYLE)
  }
  // generate-members: begin properties 2
  public var inputData: Data {
    get { m_obj.bytes(VM_EDIT_INPUT_DATA) }
    set { m_obj.set(VM_EDIT_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_EDIT_INPUT_FILE) }
    set { m_obj.set(VM_EDIT_INPUT_FILE, text: newValue) }
  }
  // generate-members: end
  /// The images of the pages; only their bytes are copied.
  public var media: VellumarkList<PDFMedia> {
    get { _media.list }
    set { _media.delegate.assign(newValue) }
  }
  private var _media: (list: VellumarkList<PDFMedia>, delegate: _ListDelegate<PDFMedia>) {
    let component = m_obj
    return _writable(&m_media) {
      _ListDelegate(
        component, count: VM_EDIT_MEDIA_COUNT,
        element: { index in
          let media = PDFMedia()
          media.m_obj = _PDFEditMedia(component, index)
          return media
        },
        writer: { media in
          let bytes = media.dataB
          return { component.set(VM_EDIT_MEDIA_DATA, $0, bytes: bytes) }
        })
    }
  }
  /// Only the handle of an assigned page is copied: the size and rotation are the page's own.
  public var newPage: PDFPage {
    get {
      _page(
        &m_newPage, handle: VM_EDIT_NEW_PAGE_HANDLE, height: VM_EDIT_NEW_PAGE_HEIGHT,
        rotate: VM_EDIT_NEW_PAGE_ROTATE, width: VM_EDIT_NEW_PAGE_WIDTH, settable: true)
    }
    set {
      m_newPage = nil
      m_obj.set(VM_EDIT_NEW_PAGE_HANDLE, long: newValue.handle)
    }
  }
  // generate-members: begin properties 3
  public var outputData: Data { m_obj.bytes(VM_EDIT_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_EDIT_OUTPUT_FILE) }
    set { m_obj.set(VM_EDIT_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_EDIT_OVERWRITE) }
    set { m_obj.set(VM_EDIT_OVERWRITE, bool: newValue) }
  }
  public var password: String {
    get { m_obj.text(VM_EDIT_PASSWORD) }
    set { m_obj.set(VM_EDIT_PASSWORD, text: newValue) }
  }
  // generate-members: end
  public var position: PDFPagePosition {
    _position(
      &m_position, m_obj, page: VM_EDIT_POSITION_PAGE_INDEX, x: VM_EDIT_POSITION_X,
      y: VM_EDIT_POSITION_Y)
  }
  public var selectedPage: PDFPage {
    _page(
      &m_selectedPage, handle: VM_EDIT_SELECTED_PAGE_HANDLE, height: VM_EDIT_SELECTED_PAGE_HEIGHT,
      rotate: VM_EDIT_SELECTED_PAGE_ROTATE, width: VM_EDIT_SELECTED_PAGE_WIDTH, settable: false)
  }
  private func _page(
    _ cache: inout PDFPage?, handle: Int, height: Int, rotate: Int, width: Int, settable: Bool
  ) -> PDFPage {
    let component = m_obj
    return _cached(&cache) {
      let page = PDFPage()
      page.m_obj = _PDFEditPage(
        component, handle: handle, height: height, rotate: rotate, width: width,
        settable: settable)
      return page
    }
  }

  public func addAttachment(fileName: String, description: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_ADD_ATTACHMENT, .text(fileName), .text(description))
  }
  public func addBitmap(format: String, bitmapBytes: Data, width: Int32, height: Int32) throws {
    _ = try m_obj.call(
      VM_EDIT_DO_ADD_BITMAP, .text(format), .bytes(bitmapBytes), .int(width), .int(height))
  }
  public func addDrawing(format: String, drawingBytes: Data) throws {
    _ = try m_obj.call(VM_EDIT_DO_ADD_DRAWING, .text(format), .bytes(drawingBytes))
  }
  public func addTextBlock(text: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_ADD_TEXT_BLOCK, .text(text))
  }
  public func appendPage() throws { _ = try m_obj.call(VM_EDIT_DO_APPEND_PAGE) }
  public func close() throws { _ = try m_obj.call(VM_EDIT_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_EDIT_DO_CONFIG, .text(configurationString)).text
  }
  public func convert(format: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_CONVERT, .text(format))
  }
  public func createNew() throws { _ = try m_obj.call(VM_EDIT_DO_CREATE_NEW) }
  public func encrypted() throws -> Bool { try m_obj.call(VM_EDIT_DO_ENCRYPTED).bool }
  public func getDocumentProperty(documentProperty: String) throws -> String {
    try m_obj.call(VM_EDIT_DO_GET_DOCUMENT_PROPERTY, .text(documentProperty)).text
  }
  public func getDocumentText() throws -> String {
    try m_obj.call(VM_EDIT_DO_GET_DOCUMENT_TEXT).text
  }
  public func getPageProperty(pageIndex: Int32, pageProperty: String) throws -> String {
    try m_obj.call(VM_EDIT_DO_GET_PAGE_PROPERTY, .int(pageIndex), .text(pageProperty)).text
  }
  public func getPageText(pageIndex: Int32) throws -> String {
    try m_obj.call(VM_EDIT_DO_GET_PAGE_TEXT, .int(pageIndex)).text
  }
  public func insertPage(pageIndex: Int32) throws {
    _ = try m_obj.call(VM_EDIT_DO_INSERT_PAGE, .int(pageIndex))
  }
  public func open() throws { _ = try m_obj.call(VM_EDIT_DO_OPEN) }
  public func removeAttachment(index: Int32) throws {
    _ = try m_obj.call(VM_EDIT_DO_REMOVE_ATTACHMENT, .int(index))
  }
  public func removePage(pageIndex: Int32) throws {
    _ = try m_obj.call(VM_EDIT_DO_REMOVE_PAGE, .int(pageIndex))
  }
  public func removePages(pageIndex: Int32, count: Int32) throws {
    _ = try m_obj.call(VM_EDIT_DO_REMOVE_PAGES, .int(pageIndex), .int(count))
  }
  public func replaceDocumentText(pattern: String, value: String) throws -> Int64 {
    try m_obj.call(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, .text(pattern), .text(value)).long
  }
  public func replacePageText(pageIndex: Int32, pattern: String, value: String) throws -> Int32 {
    try m_obj.call(VM_EDIT_DO_REPLACE_PAGE_TEXT, .int(pageIndex), .text(pattern), .text(value))
      .int
  }
  public func reset() throws { _ = try m_obj.call(VM_EDIT_DO_RESET) }
  public func saveAttachment(index: Int32, fileName: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_SAVE_ATTACHMENT, .int(index), .text(fileName))
  }
  public func saveMedia(index: Int32, fileName: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_SAVE_MEDIA, .int(index), .text(fileName))
  }
  public func selectPage(pageIndex: Int32) throws {
    _ = try m_obj.call(VM_EDIT_DO_SELECT_PAGE, .int(pageIndex))
  }
  public func setAlignment(horizontalAlignment: Int32, verticalAlignment: Int32) throws {
    _ = try m_obj.call(
      VM_EDIT_DO_SET_ALIGNMENT, .int(horizontalAlignment), .int(verticalAlignment))
  }
  public func setDocumentProperty(documentProperty: String, value: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_SET_DOCUMENT_PROPERTY, .text(documentProperty), .text(value))
  }
  public func setFont(name: String, size: String, style: String, color: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_SET_FONT, .text(name), .text(size), .text(style), .text(color))
  }
  public func setPosition(pageIndex: Int32, x: String, y: String) throws {
    _ = try m_obj.call(VM_EDIT_DO_SET_POSITION, .int(pageIndex), .text(x), .text(y))
  }
  public func setTransform(
    translationX: String, translationY: String, scaleX: String, scaleY: String, rotation: String,
    skewA: String, skewB: String
  ) throws {
    _ = try m_obj.call(
      VM_EDIT_DO_SET_TRANSFORM, .text(translationX), .text(translationY), .text(scaleX),
      .text(scaleY), .text(rotation), .text(skewA), .text(skewB))
  }
}
