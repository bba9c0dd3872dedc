import CVellumark
import Foundation

public protocol PDFFormDelegate: VellumarkDocumentDelegate {
  func onDocumentInfo(pageCount: Int32, signatureCount: Int32)
}

/// One field of the form. Fields change through the methods of PDFForm, so writes to the element
/// change nothing.
final class _PDFFormFields: _ElementView, PDFFieldDelegate {
  // generate-members: begin _PDFFormFields
  func getAction() -> String { m_obj.text(VM_FORM_FIELD_ACTION, m_index) }
  func setAction(_ value: String) {}
  func getAltName() -> String { m_obj.text(VM_FORM_FIELD_ALT_NAME, m_index) }
  func setAltName(_ value: String) {}
  func getCaption() -> String { m_obj.text(VM_FORM_FIELD_CAPTION, m_index) }
  func setCaption(_ value: String) {}
  func getDefaultValue() -> String { m_obj.text(VM_FORM_FIELD_DEFAULT_VALUE, m_index) }
  func setDefaultValue(_ value: String) {}
  func getFieldName() -> String { m_obj.text(VM_FORM_FIELD_NAME, m_index) }
  func setFieldName(_ value: String) {}
  func getFieldType() -> Int32 { m_obj.int(VM_FORM_FIELD_TYPE, m_index) }
  func getFullName() -> String { m_obj.text(VM_FORM_FIELD_FULL_NAME, m_index) }
  func getHeight() -> String { m_obj.text(VM_FORM_FIELD_HEIGHT, m_index) }
  func setHeight(_ value: String) {}
  func getMaxLen() -> Int32 { m_obj.int(VM_FORM_FIELD_MAX_LEN, m_index) }
  func setMaxLen(_ value: Int32) {}
  func getOffsetX() -> String { m_obj.text(VM_FORM_FIELD_OFFSET_X, m_index) }
  func setOffsetX(_ value: String) {}
  func getOffsetY() -> String { m_obj.text(VM_FORM_FIELD_OFFSET_Y, m_index) }
  func setOffsetY(_ value: String) {}
  func getOptions() -> String { m_obj.text(VM_FORM_FIELD_OPTIONS, m_index) }
  func setOptions(_ value: String) {}
  func getPageIndex() -> Int32 { m_obj.int(VM_FORM_FIELD_PAGE_INDEX, m_index) }
  func getTerminal() -> Bool { m_obj.bool(VM_FORM_FIELD_TERMINAL, m_index) }
  func getValue() -> String { m_obj.text(VM_FORM_FIELD_VALUE, m_index) }
  func setValue(_ value: String) {}
  func getVisible() -> Bool { m_obj.bool(VM_FORM_FIELD_VISIBLE, m_index) }
  func setVisible(_ value: Bool) {}
  func getWidth() -> String { m_obj.text(VM_FORM_FIELD_WIDTH, m_index) }
  func setWidth(_ value: String) {}
  // generate-members: end
}

/// The current text style of a component that writes text.
final class _FontView: PDFFontDelegate {
  let m_obj: _Component
  let color: Int, name: Int, size: Int, style: Int

  init(_ component: _Component, color: Int, name: Int, size: Int, style: Int) {
    m_obj = component
    (self.color, self.name, self.size, self.style) = (color, name, size, style)
  }

  // generate-members: begin _FontView
  func getColor() -> String { m_obj.text(color) }
  func getName() -> String { m_obj.text(name) }
  func getSize() -> String { m_obj.text(size) }
  func getStyle() -> String { m_obj.text(style) }
  // generate-members: end
}

/// The text style at a component's numbers, made on first use and kept in `cache`.
func _font(
  _ cache: inout PDFFont?, _ component: _Component, color: Int, name: Int, size: Int, style: Int
) -> PDFFont {
  _cached(&cache) {
    let font = PDFFont()
    font.m_obj = _FontView(component, color: color, name: name, size: size, style: style)
    return font
  }
}

/// Where a component places what it adds next.
final class _PositionView: PDFPagePositionDelegate {
  let m_obj: _Component
  let pageIndex: Int, x: Int, y: Int

  init(_ component: _Component, page: Int, x: Int, y: Int) {
    m_obj = component
    (self.pageIndex, self.x, self.y) = (page, x, y)
  }

  // generate-members: begin _PositionView
  func getPageIndex() -> Int32 { m_obj.int(pageIndex) }
  func getX() -> String { m_obj.text(x) }
  func getY() -> String { m_obj.text(y) }
  // generate-members: end
}

/// The placing at a component's numbers, made on first use and kept in `cache`.
func _position(
  _ cache: inout PDFPagePosition?, _ component: _Component, page: Int, x: Int, y: Int
) -> PDFPagePosition {
  _cached(&cache) {
    let position = PDFPagePosition()
    position.m_obj = _PositionView(component, page: page, x: x, y: y)
    return position
  }
}

/// Adds, reads, changes, removes and flattens the fields of a form.
public final class PDFForm: _EventSink, _DocumentEventForwarding {
  let m_obj: _Component
  var m_delegate: PDFFormDelegate?
  // generate-members: begin storage
  var m_decryptionCert: Certificate?
  // generate-members: end
  var m_fields: VellumarkReadonlyList<PDFField>?
  var m_font: PDFFont?
  var m_position: PDFPagePosition?

  public init() {
    m_obj = _Component(.pdfForm)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFFormDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public func onDocumentInfo(_ pageCount: Int32, _ signatureCount: Int32) {
    m_delegate?.onDocumentInfo(pageCount: pageCount, signatureCount: signatureCount)
  }

  public var _documentDelegate: VellumarkDocumentDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_FORM_EVENT_DOCUMENT_INFO: onDocumentInfo(a.int(0), a.int(1))
    case VM_FORM_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_FORM_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    case VM_FORM_EVENT_PASSWORD: a.slot(1) { onPassword(a.bool(0), $0) }
    case VM_FORM_EVENT_RECIPIENT_INFO:
      a.slot(4) { onRecipientInfo(a.text(0), a.text(1), a.text(2), a.bool(3), $0) }
    default: break
    }
  }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var decryptionCert: Certificate {
    get { _group(&m_decryptionCert, m_obj, VM_FORM_DECRYPTION_CERT) }
    set { _assign(&m_decryptionCert, newValue, m_obj, VM_FORM_DECRYPTION_CERT) }
  }
  // generate-members: end
  public var fields: VellumarkReadonlyList<PDFField> {
    let component = m_obj
    return _cached(&m_fields) {
      _attach(
        VellumarkReadonlyList<PDFField>(),
        _ListDelegate(component, count: VM_FORM_FIELD_COUNT) { index in
          let field = PDFField()
          field.m_obj = _PDFFormFields(component, index)
          return field
        })
    }
  }
  public var font: PDFFont {
    _font(
      &m_font, m_obj, color: VM_FORM_FONT_COLOR, name: VM_FORM_FONT_NAME, size: VM_FORM_FONT_SIZE,
      style: VM_FORM_FONT_STYLE)
  }
  // generate-members: begin properties 2
  public var inputData: Data {
    get { m_obj.bytes(VM_FORM_INPUT_DATA) }
    set { m_obj.set(VM_FORM_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_FORM_INPUT_FILE) }
    set { m_obj.set(VM_FORM_INPUT_FILE, text: newValue) }
  }
  public var outputData: Data { m_obj.bytes(VM_FORM_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_FORM_OUTPUT_FILE) }
    set { m_obj.set(VM_FORM_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_FORM_OVERWRITE) }
    set { m_obj.set(VM_FORM_OVERWRITE, bool: newValue) }
  }
  public var password: String {
    get { m_obj.text(VM_FORM_PASSWORD) }
    set { m_obj.set(VM_FORM_PASSWORD, text: newValue) }
  }
  // generate-members: end
  public var position: PDFPagePosition {
    _position(
      &m_position, m_obj, page: VM_FORM_POSITION_PAGE_INDEX, x: VM_FORM_POSITION_X,
      y: VM_FORM_POSITION_Y)
  }

  public func addBitmap(
    format: String, bitmapBytes: Data, bitmapWidth: Int32, bitmapHeight: Int32, scaleX: String,
    scaleY: String
  ) throws {
    _ = try m_obj.call(
      VM_FORM_DO_ADD_BITMAP, .text(format), .bytes(bitmapBytes), .int(bitmapWidth),
      .int(bitmapHeight), .text(scaleX), .text(scaleY))
  }
  public func addButton(name: String, caption: String) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_ADD_BUTTON, .text(name), .text(caption)).int
  }
  public func addCaption(caption: String) throws {
    _ = try m_obj.call(VM_FORM_DO_ADD_CAPTION, .text(caption))
  }
  public func addCheckBox(name: String, defaultValue: Bool) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_ADD_CHECK_BOX, .text(name), .bool(defaultValue)).int
  }
  public func addComboBox(name: String, options: String, defaultValue: String) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_ADD_COMBO_BOX, .text(name), .text(options), .text(defaultValue)).int
  }
  public func addDrawing(format: String, drawingBytes: Data, scaleX: String, scaleY: String)
    throws
  {
    _ = try m_obj.call(
      VM_FORM_DO_ADD_DRAWING, .text(format), .bytes(drawingBytes), .text(scaleX), .text(scaleY))
  }
  public func addListBox(name: String, options: String, defaultValue: String) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_ADD_LIST_BOX, .text(name), .text(options), .text(defaultValue)).int
  }
  public func addNewPage(pageIndex: Int32) throws {
    _ = try m_obj.call(VM_FORM_DO_ADD_NEW_PAGE, .int(pageIndex))
  }
  public func addRadioButton(radioGroup: String, name: String, isDefaultButton: Bool) throws
    -> Int32
  {
    try m_obj.call(
      VM_FORM_DO_ADD_RADIO_BUTTON, .text(radioGroup), .text(name), .bool(isDefaultButton)
    ).int
  }
  public func addTextBox(name: String, defaultValue: String, password: Bool) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_ADD_TEXT_BOX, .text(name), .text(defaultValue), .bool(password)).int
  }
  public func close() throws { _ = try m_obj.call(VM_FORM_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_FORM_DO_CONFIG, .text(configurationString)).text
  }
  public func createNew() throws { _ = try m_obj.call(VM_FORM_DO_CREATE_NEW) }
  public func encrypted() throws -> Bool { try m_obj.call(VM_FORM_DO_ENCRYPTED).bool }
  public func findField(name: String) throws -> Int32 {
    try m_obj.call(VM_FORM_DO_FIND_FIELD, .text(name)).int
  }
  public func flatten() throws { _ = try m_obj.call(VM_FORM_DO_FLATTEN) }
  public func getFieldProperty(fieldIndex: Int32, fieldProperty: String) throws -> String {
    try m_obj.call(VM_FORM_DO_GET_FIELD_PROPERTY, .int(fieldIndex), .text(fieldProperty)).text
  }
  public func getPageProperty(pageIndex: Int32, pageProperty: String) throws -> String {
    try m_obj.call(VM_FORM_DO_GET_PAGE_PROPERTY, .int(pageIndex), .text(pageProperty)).text
  }
  public func open() throws { _ = try m_obj.call(VM_FORM_DO_OPEN) }
  public func removeField(index: Int32) throws {
    _ = try m_obj.call(VM_FORM_DO_REMOVE_FIELD, .int(index))
  }
  public func removeFieldByName(name: String) throws {
    _ = try m_obj.call(VM_FORM_DO_REMOVE_FIELD_BY_NAME, .text(name))
  }
  public func reset() throws { _ = try m_obj.call(VM_FORM_DO_RESET) }
  public func setFieldProperty(fieldIndex: Int32, fieldProperty: String, value: String) throws {
    _ = try m_obj.call(
      VM_FORM_DO_SET_FIELD_PROPERTY, .int(fieldIndex), .text(fieldProperty), .text(value))
  }
  public func setFont(name: String, size: String, style: String, color: String) throws {
    _ = try m_obj.call(VM_FORM_DO_SET_FONT, .text(name), .text(size), .text(style), .text(color))
  }
  public func setPage(pageIndex: Int32) throws {
    _ = try m_obj.call(VM_FORM_DO_SET_PAGE, .int(pageIndex))
  }
  public func setPosition(x: String, y: String) throws {
    _ = try m_obj.call(VM_FORM_DO_SET_POSITION, .text(x), .text(y))
  }
}
