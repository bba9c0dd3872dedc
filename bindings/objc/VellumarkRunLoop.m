#import "VellumarkRunLoop.h"

#include <poll.h>
#include <stdlib.h>

@interface VMSocket : NSObject <RunLoopEvents> {
 @public
  int fd_;
  unsigned enabled_;
  unsigned flags_;
  BOOL valid_;
  BOOL scheduled_;
  VMSocketCallBack callback_;
  void* info_;
  NSRunLoop* loop_;  // the run loop it was scheduled on, retained
  BOOL loop_reads_;  // what is registered with that run loop
  BOOL loop_writes_;
}
@end

// The live watchers of a thread, unretained: each is taken out when it is invalidated, and the
// binding invalidates every watcher before it releases it.
static __thread VMSocket** tls_watchers;
static __thread int tls_watcher_count;
static __thread int tls_watcher_room;

static void AddToThread(VMSocket* watcher) {
  if (tls_watcher_count == tls_watcher_room) {
    const int room = tls_watcher_room ? tls_watcher_room * 2 : 8;
    VMSocket** grown = realloc(tls_watchers, sizeof(VMSocket*) * (size_t)room);
    if (!grown) return;
    tls_watchers = grown;
    tls_watcher_room = room;
  }
  tls_watchers[tls_watcher_count++] = watcher;
}

static void RemoveFromThread(VMSocket* watcher) {
  for (int i = 0; i < tls_watcher_count; ++i) {
    if (tls_watchers[i] != watcher) continue;
    tls_watchers[i] = tls_watchers[--tls_watcher_count];
    break;
  }
  if (tls_watcher_count == 0) {
    free(tls_watchers);
    tls_watchers = NULL;
    tls_watcher_room = 0;
  }
}

// The modes of the common set. GNUstep's run loop watches descriptors per named mode and does not
// expand NSRunLoopCommonModes itself, so a watcher is added to each of them: it then also fires
// while the application runs its loop in a modal or tracking mode.
enum { kCommonModeCount = 3 };
static NSString* CommonMode(int index) {
  switch (index) {
    case 0:
      return NSDefaultRunLoopMode;
    case 1:
      return @"NSModalPanelRunLoopMode";
    default:
      return @"NSEventTrackingRunLoopMode";
  }
}

@implementation VMSocket

// Keeps the run loop's registrations in step with the enabled types.
- (void)syncLoop {
  if (!loop_) return;
  const BOOL reads = valid_ && (enabled_ & kVMSocketReadCallBack) != 0;
  const BOOL writes =
      valid_ && (enabled_ & (kVMSocketWriteCallBack | kVMSocketConnectCallBack)) != 0;
  void* data = (void*)(intptr_t)fd_;
  for (int i = 0; i < kCommonModeCount; ++i) {
    if (reads != loop_reads_) {
      if (reads)
        [loop_ addEvent:data type:ET_RDESC watcher:self forMode:CommonMode(i)];
      else
        [loop_ removeEvent:data type:ET_RDESC forMode:CommonMode(i) all:YES];
    }
    if (writes != loop_writes_) {
      if (writes)
        [loop_ addEvent:data type:ET_WDESC watcher:self forMode:CommonMode(i)];
      else
        [loop_ removeEvent:data type:ET_WDESC forMode:CommonMode(i) all:YES];
    }
  }
  loop_reads_ = reads;
  loop_writes_ = writes;
}

// Fires what the descriptor is ready for, in the order read, connect, write.
- (void)fireReadable:(BOOL)readable writable:(BOOL)writable {
  [self retain];
  if (readable && valid_ && (enabled_ & kVMSocketReadCallBack)) {
    if (!(flags_ & kVMSocketAutomaticallyReenableReadCallBack)) enabled_ &= ~kVMSocketReadCallBack;
    callback_(self, kVMSocketReadCallBack, NULL, NULL, info_);
  }
  if (writable && valid_ && (enabled_ & kVMSocketConnectCallBack)) {
    enabled_ &= ~kVMSocketConnectCallBack;
    callback_(self, kVMSocketConnectCallBack, NULL, NULL, info_);
  }
  if (writable && valid_ && (enabled_ & kVMSocketWriteCallBack)) {
    enabled_ &= ~kVMSocketWriteCallBack;
    callback_(self, kVMSocketWriteCallBack, NULL, NULL, info_);
  }
  [self syncLoop];
  [self release];
}

- (void)receivedEvent:(void*)data
                 type:(RunLoopEventType)type
                extra:(void*)extra
              forMode:(NSString*)mode {
  (void)data;
  (void)extra;
  (void)mode;
  [self fireReadable:type == ET_RDESC writable:type == ET_WDESC];
}

- (void)invalidate {
  if (!valid_) return;
  valid_ = NO;
  [self syncLoop];
  [loop_ release];
  loop_ = nil;
  if (scheduled_) RemoveFromThread(self);
  scheduled_ = NO;
}

- (void)dealloc {
  [self invalidate];
  [super dealloc];
}

@end

VMSocketRef VMSocketCreateWithNative(int fd, unsigned types, VMSocketCallBack callback,
                                     void* info) {
  if (fd < 0 || !callback) return nil;
  VMSocket* watcher = [[VMSocket alloc] init];
  if (!watcher) return nil;
  watcher->fd_ = fd;
  watcher->enabled_ =
      types & (kVMSocketReadCallBack | kVMSocketConnectCallBack | kVMSocketWriteCallBack);
  watcher->flags_ = kVMSocketAutomaticallyReenableReadCallBack;
  watcher->valid_ = YES;
  watcher->callback_ = callback;
  watcher->info_ = info;
  return watcher;
}

void VMSocketSetSocketFlags(VMSocketRef watcher, unsigned flags) {
  if (watcher) watcher->flags_ = flags;
}

BOOL VMSocketSchedule(VMSocketRef watcher) {
  if (!watcher || !watcher->valid_ || watcher->scheduled_) return NO;
  watcher->scheduled_ = YES;
  AddToThread(watcher);
  watcher->loop_ = [[NSRunLoop currentRunLoop] retain];
  [watcher syncLoop];
  return YES;
}

void VMSocketEnableCallBacks(VMSocketRef watcher, unsigned types) {
  if (!watcher || !watcher->valid_) return;
  watcher->enabled_ |=
      types & (kVMSocketReadCallBack | kVMSocketConnectCallBack | kVMSocketWriteCallBack);
  [watcher syncLoop];
}

void VMSocketInvalidate(VMSocketRef watcher) { [watcher invalidate]; }

BOOL VMSocketIsValid(VMSocketRef watcher) { return watcher && watcher->valid_; }

int VMSocketGetNative(VMSocketRef watcher) { return watcher ? watcher->fd_ : -1; }

unsigned VMSocketEnabledCallBacks(VMSocketRef watcher) {
  return watcher && watcher->valid_ ? watcher->enabled_ : 0;
}

int VMRunLoopRunOnce(int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  const int count = tls_watcher_count;
  struct pollfd* fds = count ? calloc((size_t)count, sizeof(struct pollfd)) : NULL;
  VMSocket** taken = count ? calloc((size_t)count, sizeof(VMSocket*)) : NULL;
  if (count && (!fds || !taken)) {
    free(fds);
    free(taken);
    return 0;
  }
  int used = 0;
  for (int i = 0; i < count; ++i) {
    VMSocket* watcher = tls_watchers[i];
    short events = 0;
    if (watcher->enabled_ & kVMSocketReadCallBack) events |= POLLIN;
    if (watcher->enabled_ & (kVMSocketWriteCallBack | kVMSocketConnectCallBack)) events |= POLLOUT;
    if (!events) continue;
    fds[used].fd = watcher->fd_;
    fds[used].events = events;
    taken[used++] = [watcher retain];
  }
  int fired = 0;
  if (poll(fds, (nfds_t)used, timeout_ms) > 0) {
    for (int i = 0; i < used; ++i) {
      const short ready = fds[i].revents;
      if (!ready || (ready & POLLNVAL)) continue;
      // An error or a hang-up is reported as readiness: the owner learns of it when it reads.
      const BOOL failed = (ready & (POLLERR | POLLHUP)) != 0;
      const BOOL readable = (ready & POLLIN) || (failed && (fds[i].events & POLLIN));
      const BOOL writable = (ready & POLLOUT) || (failed && (fds[i].events & POLLOUT));
      [taken[i] fireReadable:readable writable:writable];
      ++fired;
    }
  }
  for (int i = 0; i < used; ++i) [taken[i] release];
  free(fds);
  free(taken);
  return fired;
}

void VMRunLoopRunSlice(int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  NSDate* limit = [NSDate dateWithTimeIntervalSinceNow:timeout_ms / 1000.0];
  const BOOL ran = [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode beforeDate:limit];
  if (!ran) {
    const int left = (int)([limit timeIntervalSinceNow] * 1000.0);
    VMRunLoopRunOnce(left > 0 ? left : 0);
  }
  [pool release];
}
