import Foundation

/// The one error that the components throw: the code and text of the component's last error, and
/// the name of the component class that failed.
public enum VellumarkError: Error, CustomNSError {
  case Error(Int32, String, String)

  public var errorCode: Int {
    switch self {
    case .Error(let code, _, _): return Int(code)
    }
  }
  public var errorUserInfo: [String: Any] {
    switch self {
    case .Error(_, let message, _): return ["Message": message]
    }
  }
  public var errorSource: [String: Any] {
    switch self {
    case .Error(_, _, let source): return ["Source": source]
    }
  }
}

/// What a component installs in a list that it hands out, so that the list reads and changes the
/// component at each access.
protocol VellumarkListProtocol {
  func add(_ element: Any)
  func remove(at index: Int32)
  func get(at index: Int32) -> Any
  var count: Int32 { get }
}

/// Walks an attached list, asking for the count again at every step, so that it follows the
/// component while it changes.
final class VellumarkIterator: IteratorProtocol {
  let m_obj: VellumarkListProtocol
  var m_index: Int32 = -1

  init(_ list: VellumarkListProtocol) { m_obj = list }

  func next() -> Any? {
    m_index += 1
    return m_index < m_obj.count ? m_obj.get(at: m_index) : nil
  }
}

/// A list of value objects: stand-alone (it holds its elements) or, when a component hands it out,
/// attached (a live view of one of the component's indexed property groups).
public class VellumarkReadonlyList<T>: Collection {
  var m_obj: VellumarkListProtocol?
  var m_contents: [T] = []

  public init() {}

  public var startIndex: Int { 0 }
  public var endIndex: Int {
    if let list = m_obj { return Int(list.count) }
    return m_contents.count
  }
  public func index(after i: Int) -> Int { i + 1 }

  public subscript(_ index: Int) -> T {
    guard let list = m_obj else { return m_contents[index] }
    guard let position = Int32(exactly: index) else {
      preconditionFailure("Operation prohibited: invalid index.")
    }
    guard let element = list.get(at: position) as? T else {
      preconditionFailure("The element is not a \(T.self).")
    }
    return element
  }

  public func makeIterator() -> AnyIterator<T> {
    guard let list = m_obj else {
      var iterator = m_contents.makeIterator()
      return AnyIterator { iterator.next() }
    }
    let walker = VellumarkIterator(list)
    return AnyIterator { walker.next() as? T }
  }
}

public final class VellumarkList<T>: VellumarkReadonlyList<T>, ExpressibleByArrayLiteral {
  public required convenience init(arrayLiteral elements: T...) { self.init(elements) }

  public init<S: Sequence>(_ elements: S) where S.Element == T {
    super.init()
    for element in elements { append(element) }
  }

  public func append(_ element: T) {
    if let list = m_obj { list.add(element) } else { m_contents.append(element) }
  }

  public func remove(at index: Int32) {
    guard let list = m_obj else {
      m_contents.remove(at: Int(index))
      return
    }
    precondition(count > index, "Operation prohibited: invalid index.")
    list.remove(at: index)
  }
}
