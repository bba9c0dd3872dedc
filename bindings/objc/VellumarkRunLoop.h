// A small socket watcher over a file descriptor, in the shape of the CoreFoundation socket that
// the binding was written for: a watcher fires its callback when its descriptor is ready for the
// types enabled on it. Read callbacks re-arm themselves (with the re-enable flag); write and
// connect callbacks fire once per enabling. Invalidating a watcher never closes its descriptor.
//
// Watchers are scheduled on the thread that asks for it. They fire in two ways: from
// VMRunLoopRunOnce, which waits with poll() on the live watchers of the thread, and from the
// thread's own NSRunLoop, to which every scheduled watcher is added, so that an application that
// runs its run loop serves the sockets of the components too.
#ifndef VELLUMARK_RUN_LOOP_H_
#define VELLUMARK_RUN_LOOP_H_

#import <Foundation/Foundation.h>

// The callback types and flags keep the numbers of the CoreFoundation socket API.
enum {
  kVMSocketNoCallBack = 0,
  kVMSocketReadCallBack = 1,
  kVMSocketConnectCallBack = 4,
  kVMSocketWriteCallBack = 8
};
enum {
  kVMSocketAutomaticallyReenableReadCallBack = 1,
  kVMSocketAutomaticallyReenableAcceptCallBack = 2,
  kVMSocketCloseOnInvalidate = 128
};

@class VMSocket;
typedef VMSocket* VMSocketRef;
typedef void (*VMSocketCallBack)(VMSocketRef watcher, unsigned type, const void* address,
                                 const void* data, void* info);

/// Makes a watcher over `fd` with the given callback types enabled; answers it with a reference
/// that the caller releases, or nil for a negative descriptor.
VMSocketRef VMSocketCreateWithNative(int fd, unsigned types, VMSocketCallBack callback, void* info);
void VMSocketSetSocketFlags(VMSocketRef watcher, unsigned flags);
/// Adds the watcher to the current thread: to its poll set and to its NSRunLoop, in the common
/// modes. Answers NO for an invalid watcher.
BOOL VMSocketSchedule(VMSocketRef watcher);
/// Enables further callback types; types already enabled stay enabled.
void VMSocketEnableCallBacks(VMSocketRef watcher, unsigned types);
/// The watcher never fires again. Its descriptor stays open.
void VMSocketInvalidate(VMSocketRef watcher);
BOOL VMSocketIsValid(VMSocketRef watcher);
int VMSocketGetNative(VMSocketRef watcher);
/// The callback types enabled now.
unsigned VMSocketEnabledCallBacks(VMSocketRef watcher);

/// Waits up to `timeout_ms` (0: not at all) for a live watcher of this thread to be ready, fires
/// those that are, and answers how many fired. When nothing is ready it sleeps in poll() for the
/// whole timeout, so a caller that loops over it does not spin.
int VMRunLoopRunOnce(int timeout_ms);

/// Turns the thread's NSRunLoop once in the default mode, for at most `timeout_ms`: the watchers
/// registered there fire, and so do the application's own timers and sources, which a wait in
/// poll() alone would hold up. A run loop with nothing to wait for returns at once; the slice is
/// then spent as VMRunLoopRunOnce spends it, so a caller that loops does not spin.
void VMRunLoopRunSlice(int timeout_ms);

#endif  // VELLUMARK_RUN_LOOP_H_
