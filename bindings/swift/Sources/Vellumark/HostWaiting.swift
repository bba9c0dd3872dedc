import CVellumark
import Foundation

#if canImport(Glibc)
  import Glibc
#elseif canImport(Darwin)
  import Darwin
#endif

/// Lets a handle's sockets wait in the calling thread's run loop instead of the library's own
/// `select`, so that the application's timers and sources keep firing while a download runs.
///
/// The library asks to watch a socket (service 2001), to stop (2002), and to run the loop once for
/// at most a slice (2000); a socket found ready is reported back through method 2002. The watched
/// sockets are polled by a timer in the run loop's common modes, so an application that runs its
/// loop itself serves them too, and by each turn of the loop that the library asks for.
final class _HostWaiting {
  private struct Watch {
    let socket: Int32
    var mask: Int32
  }

  /// How often the watched sockets are polled while the run loop turns.
  private static let pollInterval: TimeInterval = 0.005
  /// A turn of the loop never outlasts this, whatever slice the library names.
  private static let longestTurnMs = 1000

  private unowned let component: _Component
  private var watches: [Int: Watch] = [:]
  private var nextWatch = 1
  private var timer: Timer?
  /// Set when a ready socket was reported during the current turn.
  private var reported = false

  init(_ component: _Component) { self.component = component }

  deinit { timer?.invalidate() }

  /// Serves one of the services; the slots are those of the callback.
  func serve(_ service: Int, _ slots: UnsafeMutablePointer<UnsafeMutableRawPointer?>) {
    switch service {
    case VM_SERVICE_WATCH_SOCKET:
      let socket = Int32(truncatingIfNeeded: Int(bitPattern: slots[0]))
      let mask = Int32(truncatingIfNeeded: Int(bitPattern: slots[1]))
      let held = Int(bitPattern: slots[2])
      // Only a watch that this object made is changed; any other value counts as none.
      if held != 0, watches[held] != nil {
        watches[held] = Watch(socket: socket, mask: mask)
        return
      }
      let watch = nextWatch
      nextWatch += 1
      watches[watch] = Watch(socket: socket, mask: mask)
      slots[2] = UnsafeMutableRawPointer(bitPattern: watch)
      startTimer()
    case VM_SERVICE_STOP_WATCHING:
      watches[Int(bitPattern: slots[0])] = nil
      if watches.isEmpty {
        timer?.invalidate()
        timer = nil
      }
    case VM_SERVICE_RUN_ONCE:
      let asked = Int(bitPattern: slots[0])
      runOnce(milliseconds: min(max(asked, 0), Self.longestTurnMs))
    default:
      break
    }
  }

  private func startTimer() {
    guard timer == nil else { return }
    let timer = Timer(timeInterval: Self.pollInterval, repeats: true) { [weak self] _ in
      _ = self?.reportReady(waitingMs: 0)
    }
    RunLoop.current.add(timer, forMode: .common)
    self.timer = timer
  }

  /// Turns the run loop until a watched socket is ready or the slice has passed. A run loop with
  /// nothing to wait for returns at once; the rest of the step is then spent in poll(), so that a
  /// caller that loops does not spin.
  private func runOnce(milliseconds: Int) {
    reported = false
    let end = Date(timeIntervalSinceNow: Double(milliseconds) / 1000)
    repeat {
      if reportReady(waitingMs: 0) { return }
      let step = min(end, Date(timeIntervalSinceNow: Self.pollInterval * 2))
      if !RunLoop.current.run(mode: .default, before: step) {
        let left = Int(max(0, step.timeIntervalSinceNow) * 1000)
        if reportReady(waitingMs: left) { return }
      }
    } while !reported && Date() < end
  }

  /// Polls the watched sockets for what each is watched for, and tells the library when one is
  /// ready: it then checks every socket it watches. True when one was reported.
  private func reportReady(waitingMs: Int) -> Bool {
    guard !watches.isEmpty else {
      if waitingMs > 0 { usleep(useconds_t(waitingMs) * 1000) }
      return false
    }
    var sockets = watches.values.map { watch -> pollfd in
      var events: Int16 = 0
      if watch.mask & (1 | 8) != 0 { events |= Int16(POLLIN) }
      if watch.mask & (2 | 16) != 0 { events |= Int16(POLLOUT) }
      return pollfd(fd: watch.socket, events: events, revents: 0)
    }
    guard poll(&sockets, nfds_t(sockets.count), Int32(waitingMs)) > 0,
      let ready = sockets.first(where: { $0.revents != 0 })
    else { return false }
    reported = true
    component.socketReady(ready.fd)
    return true
  }
}
