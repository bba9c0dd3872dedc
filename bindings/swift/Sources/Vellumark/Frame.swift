import CVellumark
import Foundation

/// The C functions of one component.
struct _CFunctions {
  typealias Handle = UnsafeMutableRawPointer
  let name: String
  let create:
    (VellumarkEventCallback?, UnsafeMutableRawPointer?, UnsafePointer<CChar>?, Int32)
      -> Handle?
  let destroy: (Handle?) -> Int32
  let get:
    (Handle?, Int32, Int32, UnsafeMutablePointer<Int32>?, UnsafeMutablePointer<Int64>?)
      -> UnsafeMutableRawPointer?
  let set: (Handle?, Int32, Int32, UnsafeRawPointer?, Int32) -> Int32
  let call:
    (
      Handle?, Int32, Int32, UnsafeMutablePointer<UnsafeMutableRawPointer?>?,
      UnsafeMutablePointer<Int32>?, UnsafeMutablePointer<Int64>?
    ) -> Int32
  let lastError: (Handle?) -> UnsafePointer<CChar>?
  let lastErrorCode: (Handle?) -> Int32
}

/// A component class, which receives the events of its handle.
protocol _EventSink: AnyObject {
  func _deliver(_ event: Int32, _ arguments: _EventArguments)
}

/// The arguments of one event as the library passes them: a slot for each, holding a number, or a
/// pointer to a text or to bytes whose length is beside it. An in/out number is read back from its
/// slot when the callback returns.
struct _EventArguments {
  let slots: UnsafeMutablePointer<UnsafeMutableRawPointer?>
  let lengths: UnsafeMutablePointer<Int32>?
  let count: Int32

  func int(_ i: Int) -> Int32 {
    i < count ? Int32(truncatingIfNeeded: Int(bitPattern: slots[i])) : 0
  }
  func bool(_ i: Int) -> Bool { int(i) != 0 }
  func text(_ i: Int) -> String? {
    guard i < count, let text = slots[i] else { return nil }
    return String(cString: text.assumingMemoryBound(to: CChar.self))
  }
  /// An in/out text, which the library passes as a record that Vellumark_EvtStr reads and answers.
  func record(_ i: Int) -> UnsafeMutableRawPointer? { i < count ? slots[i] : nil }
  func bytes(_ i: Int) -> Data? {
    guard i < count, let bytes = slots[i] else { return nil }
    return Data(bytes: bytes, count: max(0, Int(lengths?[i] ?? 0)))
  }

  /// Hands the number in slot `i` to `body` by pointer and stores what it left there; a slot that
  /// it did not change keeps the library's value exactly. An event short of that slot still
  /// reaches the handler, with nothing to write back.
  func slot(_ i: Int, _ body: (UnsafeMutablePointer<Int32>) -> Void) {
    var value = int(i)
    let before = value
    body(&value)
    if i < count, value != before { slots[i] = UnsafeMutableRawPointer(bitPattern: Int(value)) }
  }
}

let _callback: VellumarkEventCallback = { context, event, argc, argv, lengths in
  guard let context, let argv else { return 0 }
  let component = Unmanaged<_Component>.fromOpaque(context).takeUnretainedValue()
  // Numbers from 2000 on are host services: waiting in the run loop is served, platform requests
  // are not.
  guard Int(event) < VM_SERVICE_RUN_ONCE else {
    component.hostWaiting?.serve(Int(event), argv)
    return 0
  }
  component.sink?._deliver(event, _EventArguments(slots: argv, lengths: lengths, count: argc))
  return 0
}

/// A value of a method argument.
enum _Argument {
  case text(String)
  case int(Int32)
  case bool(Bool)
  case bytes(Data)
}

/// What a method answered: its result slot and that slot's length.
struct _Result {
  let value: UnsafeMutableRawPointer?
  let length: Int32

  var text: String {
    guard let value else { return "" }
    return String(cString: value.assumingMemoryBound(to: CChar.self))
  }
  var int: Int32 { Int32(truncatingIfNeeded: Int(bitPattern: value)) }
  /// All 64 bits of the slot.
  var long: Int64 { Int64(Int(bitPattern: value)) }
  var bool: Bool { int != 0 }
  var bytes: Data {
    guard let value, length > 0 else { return Data() }
    return Data(bytes: value, count: Int(length))
  }
}

/// Owns one handle of the C interface. Views and lists handed out hold this object, so the handle
/// lives as long as any of them. The handle's context is this object, unretained: it lives exactly
/// as long as the handle.
final class _Component: @unchecked Sendable {
  let functions: _CFunctions
  private(set) var handle: UnsafeMutableRawPointer?
  weak var sink: _EventSink?
  /// Why a certificate written to the group at a base and index could not be selected. A setter
  /// cannot throw, so a method that then fails throws this, the cause, in place of its own error
  /// (such as that no certificate was given).
  private var selectionErrors: [Int: VellumarkError] = [:]

  /// Serves the handle's waits for sockets from the calling thread's run loop.
  private(set) var hostWaiting: _HostWaiting?

  init(_ functions: _CFunctions) {
    self.functions = functions
    handle = functions.create(_callback, Unmanaged.passUnretained(self).toOpaque(), nil, 0)
    hostWaiting = _HostWaiting(self)
    callHostMethod(VM_HOST_OFFER_WATCHING)
  }

  deinit {
    _ = functions.destroy(handle)
    hostWaiting = nil
  }

  /// Tells the library that a socket it watches is ready.
  func socketReady(_ socket: Int32) { callHostMethod(VM_HOST_SOCKET_READY, socket) }

  private func callHostMethod(_ method: Int, _ argument: Int32? = nil) {
    var slots: [UnsafeMutableRawPointer?] = [nil, nil]
    var lengths: [Int32] = [0, 0]
    if let argument { slots[0] = UnsafeMutableRawPointer(bitPattern: Int(argument)) }
    _ = functions.call(handle, Int32(method), argument == nil ? 0 : 1, &slots, &lengths, nil)
  }

  var lastErrorCode: Int32 { functions.lastErrorCode(handle) }

  var lastError: String {
    guard let text = functions.lastError(handle) else { return "" }
    return String(cString: text)
  }

  // Getters answer an empty or zero value on failure; the library keeps the code, and the next
  // call replaces it.

  func int(_ property: Int, _ index: Int32 = 0) -> Int32 {
    Int32(
      truncatingIfNeeded: Int(bitPattern: functions.get(handle, Int32(property), index, nil, nil)))
  }
  func bool(_ property: Int, _ index: Int32 = 0) -> Bool { int(property, index) != 0 }
  func long(_ property: Int, _ index: Int32 = 0) -> Int64 {
    var value: Int64 = 0
    _ = functions.get(handle, Int32(property), index, nil, &value)
    return lastErrorCode == 0 ? value : 0
  }
  func text(_ property: Int, _ index: Int32 = 0) -> String {
    guard let text = functions.get(handle, Int32(property), index, nil, nil) else { return "" }
    return String(cString: text.assumingMemoryBound(to: CChar.self))
  }
  func bytes(_ property: Int, _ index: Int32 = 0) -> Data {
    var length: Int32 = 0
    guard let bytes = functions.get(handle, Int32(property), index, &length, nil), length > 0
    else { return Data() }
    return Data(bytes: bytes, count: Int(length))
  }
  /// A property of bytes that the binding shows as text too, as UTF-8.
  func bytesAsText(_ property: Int, _ index: Int32 = 0) -> String {
    String(decoding: bytes(property, index), as: UTF8.self)
  }

  // Setters report nothing: a refused value leaves its code in the library until the next call.

  func set(_ property: Int, _ index: Int32 = 0, int value: Int32) {
    _ = functions.set(handle, Int32(property), index, UnsafeRawPointer(bitPattern: Int(value)), 0)
  }
  func set(_ property: Int, _ index: Int32 = 0, long value: Int64) {
    var value = value
    _ = functions.set(handle, Int32(property), index, &value, 0)
  }
  func set(_ property: Int, _ index: Int32 = 0, bool value: Bool) {
    set(property, index, int: value ? 1 : 0)
  }
  func set(_ property: Int, _ index: Int32 = 0, text value: String) {
    var utf8 = Array(value.utf8CString)
    let length = Int32(strlen(utf8))
    _ = functions.set(handle, Int32(property), index, &utf8, length)
  }
  func set(_ property: Int, _ index: Int32 = 0, bytes value: Data) {
    // An empty value still goes as a pointer: a null one may mean "none" to a setter.
    var copy = [UInt8](value)
    if copy.isEmpty { copy = [0] }
    _ = functions.set(handle, Int32(property), index, &copy, Int32(value.count))
  }
  func set(_ property: Int, _ index: Int32 = 0, bytesFromText value: String) {
    set(property, index, bytes: Data(value.utf8))
  }

  /// Keeps the last error, if any, as the reason why the certificate at `base` and `index` is
  /// missing; a certificate written there without an error clears it.
  func noteSelection(_ base: Int, _ index: Int32) {
    let key = base << 32 | Int(index)
    let code = lastErrorCode
    selectionErrors[key] =
      code == 0 ? nil : VellumarkError.Error(code, lastError, functions.name)
  }

  /// Calls a method; throws the component's last error when it fails, or the reason why a
  /// certificate it was given could not be selected.
  func call(_ method: Int, _ arguments: _Argument...) throws -> _Result {
    let count = arguments.count
    var slots = [UnsafeMutableRawPointer?](repeating: nil, count: count + 1)
    var lengths = [Int32](repeating: 0, count: count + 1)
    var buffers: [UnsafeMutableRawPointer] = []
    defer { buffers.forEach { $0.deallocate() } }
    for (i, argument) in arguments.enumerated() {
      switch argument {
      case .int(let value): slots[i] = UnsafeMutableRawPointer(bitPattern: Int(value))
      case .bool(let value): slots[i] = UnsafeMutableRawPointer(bitPattern: value ? 1 : 0)
      case .text(let value):
        let utf8 = Array(value.utf8CString)
        let buffer = UnsafeMutableRawPointer.allocate(byteCount: utf8.count, alignment: 1)
        utf8.withUnsafeBytes { buffer.copyMemory(from: $0.baseAddress!, byteCount: utf8.count) }
        buffers.append(buffer)
        slots[i] = buffer
        lengths[i] = Int32(strlen(utf8))
      case .bytes(let value):
        let buffer = UnsafeMutableRawPointer.allocate(byteCount: max(1, value.count), alignment: 1)
        value.copyBytes(to: buffer.assumingMemoryBound(to: UInt8.self), count: value.count)
        buffers.append(buffer)
        slots[i] = buffer
        lengths[i] = Int32(value.count)
      }
    }
    _ = functions.call(handle, Int32(method), Int32(count), &slots, &lengths, nil)
    let code = lastErrorCode
    guard code == 0 else {
      if let cause = selectionErrors.values.first { throw cause }
      let message = lastError
      throw VellumarkError.Error(
        code, message.isEmpty ? "The call failed with the code \(code)." : message, functions.name)
    }
    // The answer belongs to the handle until its next call: the converters copy it at once.
    return _Result(value: slots[count], length: lengths[count])
  }
}

/// The function tables of the components.
extension _CFunctions {
  static let certMgr = _CFunctions(
    name: "CertMgr", create: Vellumark_CertMgr_Create, destroy: Vellumark_CertMgr_Destroy,
    get: Vellumark_CertMgr_Get, set: Vellumark_CertMgr_Set, call: Vellumark_CertMgr_Do,
    lastError: Vellumark_CertMgr_GetLastError, lastErrorCode: Vellumark_CertMgr_GetLastErrorCode)
  static let pdfDecrypt = _CFunctions(
    name: "PDFDecrypt", create: Vellumark_PDFDecrypt_Create, destroy: Vellumark_PDFDecrypt_Destroy,
    get: Vellumark_PDFDecrypt_Get, set: Vellumark_PDFDecrypt_Set, call: Vellumark_PDFDecrypt_Do,
    lastError: Vellumark_PDFDecrypt_GetLastError,
    lastErrorCode: Vellumark_PDFDecrypt_GetLastErrorCode)
  static let pdfEncrypt = _CFunctions(
    name: "PDFEncrypt", create: Vellumark_PDFEncrypt_Create, destroy: Vellumark_PDFEncrypt_Destroy,
    get: Vellumark_PDFEncrypt_Get, set: Vellumark_PDFEncrypt_Set, call: Vellumark_PDFEncrypt_Do,
    lastError: Vellumark_PDFEncrypt_GetLastError,
    lastErrorCode: Vellumark_PDFEncrypt_GetLastErrorCode)
  static let pdfForm = _CFunctions(
    name: "PDFForm", create: Vellumark_PDFForm_Create, destroy: Vellumark_PDFForm_Destroy,
    get: Vellumark_PDFForm_Get, set: Vellumark_PDFForm_Set, call: Vellumark_PDFForm_Do,
    lastError: Vellumark_PDFForm_GetLastError, lastErrorCode: Vellumark_PDFForm_GetLastErrorCode)
  static let pdfExplorer = _CFunctions(
    name: "PDFExplorer", create: Vellumark_PDFExplorer_Create,
    destroy: Vellumark_PDFExplorer_Destroy, get: Vellumark_PDFExplorer_Get,
    set: Vellumark_PDFExplorer_Set, call: Vellumark_PDFExplorer_Do,
    lastError: Vellumark_PDFExplorer_GetLastError,
    lastErrorCode: Vellumark_PDFExplorer_GetLastErrorCode)
  static let pdfEdit = _CFunctions(
    name: "PDFEdit", create: Vellumark_PDFEdit_Create, destroy: Vellumark_PDFEdit_Destroy,
    get: Vellumark_PDFEdit_Get, set: Vellumark_PDFEdit_Set, call: Vellumark_PDFEdit_Do,
    lastError: Vellumark_PDFEdit_GetLastError, lastErrorCode: Vellumark_PDFEdit_GetLastErrorCode)
  static let pdfSign = _CFunctions(
    name: "PDFSign", create: Vellumark_PDFSign_Create, destroy: Vellumark_PDFSign_Destroy,
    get: Vellumark_PDFSign_Get, set: Vellumark_PDFSign_Set, call: Vellumark_PDFSign_Do,
    lastError: Vellumark_PDFSign_GetLastError, lastErrorCode: Vellumark_PDFSign_GetLastErrorCode)
  static let pdfVerify = _CFunctions(
    name: "PDFVerify", create: Vellumark_PDFVerify_Create, destroy: Vellumark_PDFVerify_Destroy,
    get: Vellumark_PDFVerify_Get, set: Vellumark_PDFVerify_Set, call: Vellumark_PDFVerify_Do,
    lastError: Vellumark_PDFVerify_GetLastError,
    lastErrorCode: Vellumark_PDFVerify_GetLastErrorCode)
}

/// The field numbers of the C interface's groups, as offsets from a group's base.
func _field(_ field: VellumarkCertFields) -> Int { Int(field.rawValue) }
func _field(_ field: VellumarkAttachmentFields) -> Int { Int(field.rawValue) }
func _field(_ field: VellumarkSignatureFields) -> Int { Int(field.rawValue) }
func _field(_ field: VellumarkFirewallFields) -> Int { Int(field.rawValue) }
func _field(_ field: VellumarkProxyFields) -> Int { Int(field.rawValue) }
