import CVellumark
import Foundation

public protocol PDFExplorerDelegate: VellumarkLogDelegate {}

/// One object of the trailer's entries or of the selection. Writing `value` changes the object at
/// the component's next select or save, as the C interface does.
final class _PDFExplorerObjects: _GroupView, PDFObjectDelegate {
  private func p(_ field: VellumarkObjectFields) -> Int { base + Int(field.rawValue) }

  // generate-members: begin _PDFExplorerObjects
  func getContainer() -> Bool { m_obj.bool(p(VM_OBJECT_CONTAINER), m_index) }
  func getDisposition() -> Int32 { m_obj.int(p(VM_OBJECT_DISPOSITION), m_index) }
  func getElementCount() -> Int32 { m_obj.int(p(VM_OBJECT_ELEMENT_COUNT), m_index) }
  func getGenNumber() -> Int32 { m_obj.int(p(VM_OBJECT_GEN_NUMBER), m_index) }
  func getKeys() -> String { m_obj.text(p(VM_OBJECT_KEYS), m_index) }
  func getObjectNumber() -> Int32 { m_obj.int(p(VM_OBJECT_OBJECT_NUMBER), m_index) }
  func getObjectType() -> Int32 { m_obj.int(p(VM_OBJECT_OBJECT_TYPE), m_index) }
  func getOffset() -> Int64 { m_obj.long(p(VM_OBJECT_OFFSET), m_index) }
  func getPath() -> String { m_obj.text(p(VM_OBJECT_PATH), m_index) }
  func getSize() -> Int64 { m_obj.long(p(VM_OBJECT_SIZE), m_index) }
  func getValue() -> String { m_obj.text(p(VM_OBJECT_VALUE), m_index) }
  func setValue(_ value: String) { m_obj.set(p(VM_OBJECT_VALUE), m_index, text: value) }
  // generate-members: end
}

/// Shows the objects of a document by path, and adds, changes and removes them.
public final class PDFExplorer: _EventSink, _LogEventForwarding {
  let m_obj: _Component
  var m_delegate: PDFExplorerDelegate?
  // generate-members: begin storage
  // generate-members: end
  var m_rootObjects: VellumarkReadonlyList<PDFObject>?
  var m_selectedObjects: VellumarkReadonlyList<PDFObject>?

  public init() {
    m_obj = _Component(.pdfExplorer)
    m_obj.sink = self
  }

  deinit { m_delegate = nil }

  public var delegate: PDFExplorerDelegate? {
    get { m_delegate }
    set { m_delegate = newValue }
  }

  public var _logDelegate: VellumarkLogDelegate? { m_delegate }

  func _deliver(_ event: Int32, _ a: _EventArguments) {
    switch Int(event) {
    case VM_EXPLORER_EVENT_ERROR: onError(a.int(0), a.text(1))
    case VM_EXPLORER_EVENT_LOG: onLog(a.int(0), a.text(1), a.text(2))
    default: break
    }
  }

  public var VERSION: String { m_obj.text(VM_VERSION) }

  // generate-members: begin properties
  public var inputData: Data {
    get { m_obj.bytes(VM_EXPLORER_INPUT_DATA) }
    set { m_obj.set(VM_EXPLORER_INPUT_DATA, bytes: newValue) }
  }
  public var inputFile: String {
    get { m_obj.text(VM_EXPLORER_INPUT_FILE) }
    set { m_obj.set(VM_EXPLORER_INPUT_FILE, text: newValue) }
  }
  public var outputData: Data { m_obj.bytes(VM_EXPLORER_OUTPUT_DATA) }
  public var outputFile: String {
    get { m_obj.text(VM_EXPLORER_OUTPUT_FILE) }
    set { m_obj.set(VM_EXPLORER_OUTPUT_FILE, text: newValue) }
  }
  public var overwrite: Bool {
    get { m_obj.bool(VM_EXPLORER_OVERWRITE) }
    set { m_obj.set(VM_EXPLORER_OVERWRITE, bool: newValue) }
  }
  // generate-members: end

  private static func object(_ component: _Component, _ base: Int, _ index: Int32) -> PDFObject {
    let object = PDFObject()
    object.m_obj = _PDFExplorerObjects(component, base, index)
    return object
  }
  public var rootObjects: VellumarkReadonlyList<PDFObject> {
    _readonly(
      &m_rootObjects, m_obj, (VM_EXPLORER_ROOT_OBJECT_COUNT, VM_EXPLORER_ROOT_OBJECT),
      Self.object)
  }
  public var selectedObjects: VellumarkReadonlyList<PDFObject> {
    _readonly(
      &m_selectedObjects, m_obj, (VM_EXPLORER_SELECTED_OBJECT_COUNT, VM_EXPLORER_SELECTED_OBJECT),
      Self.object)
  }

  public func addContainer(basePath: String, objectName: String, dictionary: Bool, indirect: Bool)
    throws -> String
  {
    try m_obj.call(
      VM_EXPLORER_DO_ADD_CONTAINER, .text(basePath), .text(objectName), .bool(dictionary),
      .bool(indirect)
    ).text
  }
  public func addObject(
    basePath: String, objectType: Int32, objectName: String, value: String, indirect: Bool
  ) throws -> String {
    try m_obj.call(
      VM_EXPLORER_DO_ADD_OBJECT, .text(basePath), .int(objectType), .text(objectName),
      .text(value), .bool(indirect)
    ).text
  }
  public func addOpaque(basePath: String, objectName: String, value: String) throws -> String {
    try m_obj.call(VM_EXPLORER_DO_ADD_OPAQUE, .text(basePath), .text(objectName), .text(value))
      .text
  }
  public func addPrimitive(basePath: String, objectName: String, value: String) throws -> String {
    try m_obj.call(VM_EXPLORER_DO_ADD_PRIMITIVE, .text(basePath), .text(objectName), .text(value))
      .text
  }
  public func addReference(basePath: String, objectName: String, refPath: String) throws
    -> String
  {
    try m_obj.call(
      VM_EXPLORER_DO_ADD_REFERENCE, .text(basePath), .text(objectName), .text(refPath)
    ).text
  }
  public func addStream(basePath: String, objectName: String, value: Data) throws -> String {
    try m_obj.call(VM_EXPLORER_DO_ADD_STREAM, .text(basePath), .text(objectName), .bytes(value))
      .text
  }
  public func close() throws { _ = try m_obj.call(VM_EXPLORER_DO_CLOSE) }
  public func config(configurationString: String) throws -> String {
    try m_obj.call(VM_EXPLORER_DO_CONFIG, .text(configurationString)).text
  }
  public func createNew() throws { _ = try m_obj.call(VM_EXPLORER_DO_CREATE_NEW) }
  public func getObjectData(path: String) throws -> Data {
    try m_obj.call(VM_EXPLORER_DO_GET_OBJECT_DATA, .text(path)).bytes
  }
  public func open() throws { _ = try m_obj.call(VM_EXPLORER_DO_OPEN) }
  public func removeObject(path: String) throws {
    _ = try m_obj.call(VM_EXPLORER_DO_REMOVE_OBJECT, .text(path))
  }
  public func reset() throws { _ = try m_obj.call(VM_EXPLORER_DO_RESET) }
  public func select(filter: String, clearExistingSelection: Bool) throws {
    _ = try m_obj.call(VM_EXPLORER_DO_SELECT, .text(filter), .bool(clearExistingSelection))
  }
  public func setObjectData(path: String, value: Data) throws {
    _ = try m_obj.call(VM_EXPLORER_DO_SET_OBJECT_DATA, .text(path), .bytes(value))
  }
}
