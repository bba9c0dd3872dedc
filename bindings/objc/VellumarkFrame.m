#import "VellumarkFrame.h"

#include <math.h>
#include <string.h>

NSString* const VMCannotConvertText = @"Cannot convert string using specified encoding.";
NSString* const VMTooLargeText = @"Cannot pass more than 2147483647 bytes.";

// The code of a value that the C interface cannot take, as for an index out of its list.
static const int kVMTooLarge = 432;

// Ticks are 100 ns since 1601-01-01 UTC, the epoch of the C interface's dates.
static const double kVMSecondsFrom1601To1970 = 11644473600.0;
static const double kVMTicksPerSecond = 10000000.0;

// What the frame sends to every class.
@protocol VMComponentClass
- (void)onError:(int)errorCode:(NSString*)description;
- (void)reportEventException:(NSException*)exception:(NSString*)eventName:(BOOL)sendError;
@end

// ---- Frame ----

void VMFrameInit(VMFrame* f, const VMComponentAPI* api, id object, VellumarkEventCallback sink) {
  f->api = api;
  f->m_rNotifiers = [[NSMutableArray alloc] init];
  // The object is not retained: the handle never outlives it.
  f->m_pObj = api->create(sink, object, NULL, 0);
  if (f->m_pObj) api->call(f->m_pObj, VM_HOST_OFFER_WATCHING, 0, NULL, NULL, NULL);
  f->m_raiseNSException = YES;
  f->m_ending = NO;
}

void VMFrameEnd(VMFrame* f) {
  // While ending, the sink neither retains the object nor sends events: the object is being
  // deallocated, and a callback from Destroy must not free it a second time.
  f->m_ending = YES;
  if (f->m_pObj) {
    f->api->destroy(f->m_pObj);
    f->m_pObj = NULL;
  }
  if (f->m_rNotifiers) {
    for (NSUInteger i = 0; i < [f->m_rNotifiers count]; ++i)
      VMSocketInvalidate([f->m_rNotifiers objectAtIndex:i]);
    [f->m_rNotifiers removeAllObjects];
    [f->m_rNotifiers release];
    f->m_rNotifiers = nil;
  }
}

BOOL VMRaiseOn(const VMFrame* f) { return f->m_raiseNSException == YES; }

NSString* VMLastError(const VMFrame* f) {
  return VMCText(f, f->api->last_error(f->m_pObj), VMCodePage(f));
}

void VMRaiseLastError(const VMFrame* f) {
  [NSException raise:VMLastError(f) format:@"%@", VMLastError(f)];
}

static void RefuseValue(const VMFrame* f, NSString* text, BOOL* refused, int code) {
  if (refused) *refused = YES;
  if (VMRaiseOn(f)) [NSException raise:text format:@"%@", text];
  f->api->set_last_error(f->m_pObj, code, [text UTF8String]);
}

// ---- Conversions ----

NSStringEncoding VMCodePage(const VMFrame* f) {
  int length = 0;
  const int page = (int)(intptr_t)f->api->get(f->m_pObj, VM_CODE_PAGE, 0, &length, NULL);
  return page == 0 ? NSUTF8StringEncoding : (NSStringEncoding)(long long)page;
}

NSString* VMCText(const VMFrame* f, const char* text, NSStringEncoding encoding) {
  (void)f;
  if (!text) return nil;
  NSString* s = [NSString stringWithCString:text encoding:encoding];
  return s ? s : [NSString stringWithCString:text encoding:NSNEXTSTEPStringEncoding];
}

NSString* VMEventText(const VMFrame* f, const char* text) {
  if (!text) return @"";
  NSString* s = [NSString stringWithCString:text encoding:VMCodePage(f)];
  return s ? s : [NSString stringWithCString:text encoding:NSASCIIStringEncoding];
}

NSString* VMBytesText(const VMFrame* f, const void* bytes, unsigned long long length) {
  if (length == 0) return @"";
  if (!bytes) return @"";
  const NSStringEncoding page = VMCodePage(f);
  NSString* s = [[NSString alloc] initWithBytes:bytes length:(NSUInteger)length encoding:page];
  if (!s)
    s = [[NSString alloc] initWithBytes:bytes
                                 length:(NSUInteger)length
                               encoding:NSASCIIStringEncoding];
  return [s autorelease];
}

// GNUstep raises where the text cannot be converted; the binding wants null instead.
static const char* CStringOrNull(NSString* text, NSStringEncoding encoding) {
  @try {
    return [text cStringUsingEncoding:encoding];
  } @catch (id refused) {
    (void)refused;
    return NULL;
  }
}

const char* VMToC(const VMFrame* f, NSString* text, BOOL* refused) {
  if (!text) return NULL;
  [[text retain] autorelease];
  const char* c = CStringOrNull(text, VMCodePage(f));
  if (!c) RefuseValue(f, VMCannotConvertText, refused, -1);
  return c;
}

const char* VMToCLossy(const VMFrame* f, NSString* text) {
  if (!text) return NULL;
  const NSStringEncoding page = VMCodePage(f);
  const char* c = CStringOrNull(text, page);
  if (c) return c;
  NSMutableData* lossy = [[[text dataUsingEncoding:page
                              allowLossyConversion:YES] mutableCopy] autorelease];
  if (!lossy) return "";
  [lossy appendBytes:"" length:1];
  return (const char*)[lossy bytes];
}

int VMToBuffer(const VMFrame* f, NSString* text, char* buffer, int size) {
  const NSStringEncoding page = VMCodePage(f);
  if (!text || ![text canBeConvertedToEncoding:page])
    [NSException raise:VMCannotConvertText format:@"%@", VMCannotConvertText];
  if (size < 0 || ![text getCString:buffer maxLength:(NSUInteger)(long long)size encoding:page]) {
    NSString* tooLarge = @"Cannot convert string, too large for destination buffer.";
    [NSException raise:tooLarge format:@"%@", tooLarge];
  }
  return (int)[text lengthOfBytesUsingEncoding:page];
}

NSDate* VMTicksToDate(long long ticks) {
  const double seconds = (double)ticks / kVMTicksPerSecond - kVMSecondsFrom1601To1970;
  return [NSDate dateWithTimeIntervalSince1970:[[NSNumber numberWithDouble:seconds] doubleValue]];
}

long long VMDateToTicks(NSDate* date) {
  if (!date) return 116444736000000000LL;
  const double seconds = [[NSNumber numberWithDouble:[date timeIntervalSince1970]] doubleValue];
  const double ticks = nearbyint((seconds + kVMSecondsFrom1601To1970) * kVMTicksPerSecond);
  // Converting a double outside the range of long long is undefined: bound it first.
  if (isnan(ticks)) return 0;
  if (ticks >= 9223372036854775807.0) return INT64_MAX;
  if (ticks <= -9223372036854775808.0) return INT64_MIN;
  return (long long)ticks;
}

// ---- Accessor forms ----

static BOOL ReadFailed(const VMFrame* f) { return f->api->last_error_code(f->m_pObj) != 0; }

static void RaiseCheck(const VMFrame* f) {
  if (ReadFailed(f) && VMRaiseOn(f)) VMRaiseLastError(f);
}

NSString* VMGetText(const VMFrame* f, int number, int index) {
  int length = 0;
  const char* text = f->api->get(f->m_pObj, number, index, &length, NULL);
  RaiseCheck(f);
  return VMCText(f, text, VMCodePage(f));
}

// A failed read of bytes answers null with its code in the length; never read through it.
static const void* GetBytes(const VMFrame* f, int number, int index, int* length, BOOL raises) {
  *length = 0;
  const void* bytes = f->api->get(f->m_pObj, number, index, length, NULL);
  if (raises) RaiseCheck(f);
  if (!bytes || *length < 0) *length = 0;
  return bytes;
}

NSString* VMGetBytesText(const VMFrame* f, int number, int index) {
  int length = 0;
  const void* bytes = GetBytes(f, number, index, &length, YES);
  return VMBytesText(f, bytes, (unsigned long long)length);
}

NSData* VMGetData(const VMFrame* f, int number, int index, BOOL raises) {
  int length = 0;
  const void* bytes = GetBytes(f, number, index, &length, raises);
  // A copy: the component's bytes change at its next call, and some are rebuilt on every read.
  return bytes ? [NSData dataWithBytes:bytes length:(NSUInteger)length] : [NSData data];
}

int VMGetInt(const VMFrame* f, int number, int index) {
  int length = 0;
  void* value = f->api->get(f->m_pObj, number, index, &length, NULL);
  RaiseCheck(f);
  // A refused read answers the address of an empty text, which means nothing as a number.
  return ReadFailed(f) ? 0 : (int)(intptr_t)value;
}

BOOL VMGetBool(const VMFrame* f, int number, int index) {
  int length = 0;
  void* value = f->api->get(f->m_pObj, number, index, &length, NULL);
  RaiseCheck(f);
  return ReadFailed(f) ? NO : value != NULL;
}

long long VMGetLong(const VMFrame* f, int number, int index) {
  int length = 0;
  int64_t value = 0;
  f->api->get(f->m_pObj, number, index, &length, &value);
  RaiseCheck(f);
  return ReadFailed(f) ? 0 : (long long)value;
}

static void SetRaw(const VMFrame* f, int number, int index, const void* value, int length) {
  if (f->api->set(f->m_pObj, number, index, value, length) != 0 && VMRaiseOn(f))
    VMRaiseLastError(f);
}

void VMSetText(const VMFrame* f, int number, int index, NSString* value) {
  BOOL refused = NO;
  const char* text = VMToC(f, value, &refused);
  if (!refused) SetRaw(f, number, index, text, 0);
}

void VMSetBytesText(const VMFrame* f, int number, int index, NSString* value) {
  [[value retain] autorelease];
  const unsigned long long length = [value lengthOfBytesUsingEncoding:VMCodePage(f)];
  BOOL refused = NO;
  if (length > VM_MAX_BYTES) {
    RefuseValue(f, VMTooLargeText, &refused, kVMTooLarge);
    return;
  }
  const char* text = VMToC(f, value, &refused);
  if (!refused) SetRaw(f, number, index, text, (int)length);
}

void VMSetData(const VMFrame* f, int number, int index, NSData* value) {
  [[value retain] autorelease];
  const unsigned long long length = [value length];
  if (length > VM_MAX_BYTES) {
    RefuseValue(f, VMTooLargeText, NULL, kVMTooLarge);
    return;
  }
  SetRaw(f, number, index, [value bytes], (int)length);
}

void VMSetInt(const VMFrame* f, int number, int index, int value) {
  SetRaw(f, number, index, (void*)(intptr_t)value, 0);
}

void VMSetBool(const VMFrame* f, int number, int index, BOOL value) {
  SetRaw(f, number, index, (void*)(uintptr_t)(value ? 1 : 0), 0);
}

void VMSetLong(const VMFrame* f, int number, int index, long long value) {
  int64_t copy = value;
  SetRaw(f, number, index, &copy, 0);
}

// ---- Method form ----

void VMArgText(const VMFrame* f, VMCall* c, NSString* value) {
  const int k = c->argc++;
  c->lengths[k] = 0;
  c->argv[k] = NULL;
  if (c->refused) return;
  c->argv[k] = (void*)VMToC(f, value, &c->refused);
}

void VMArgData(const VMFrame* f, VMCall* c, NSData* value) {
  const int k = c->argc++;
  [[value retain] autorelease];
  c->argv[k] = (void*)[value bytes];
  c->lengths[k] = 0;
  if (c->refused) return;
  if ([value length] > VM_MAX_BYTES) {
    RefuseValue(f, VMTooLargeText, &c->refused, kVMTooLarge);
    return;
  }
  c->lengths[k] = (int)[value length];
}

void VMArgInt(VMCall* c, int value) {
  const int k = c->argc++;
  c->argv[k] = (void*)(intptr_t)value;
  c->lengths[k] = 0;
}

void VMArgBool(VMCall* c, BOOL value) {
  const int k = c->argc++;
  c->argv[k] = (void*)(uintptr_t)(value ? 1 : 0);
  c->lengths[k] = 0;
}

void VMInvoke(const VMFrame* f, VMCall* c, int method) {
  c->argv[c->argc] = NULL;
  c->lengths[c->argc] = 0;
  if (c->refused) return;
  c->failed = f->api->call(f->m_pObj, method, c->argc, c->argv, c->lengths, NULL) != 0;
  if (c->failed && VMRaiseOn(f)) VMRaiseLastError(f);
}

NSString* VMResultText(const VMFrame* f, const VMCall* c) {
  if (c->refused) return nil;
  return VMCText(f, (const char*)c->argv[c->argc], VMCodePage(f));
}

NSData* VMResultData(const VMCall* c) {
  const void* bytes = c->refused ? NULL : c->argv[c->argc];
  const int length = c->lengths[c->argc];
  if (!bytes || length <= 0) return [NSData data];
  return [NSData dataWithBytes:bytes length:(NSUInteger)length];
}

int VMResultInt(const VMCall* c) { return c->refused ? 0 : (int)(intptr_t)c->argv[c->argc]; }
long long VMResultLong(const VMCall* c) {
  return c->refused ? 0 : (long long)(intptr_t)c->argv[c->argc];
}

BOOL VMResultBool(const VMCall* c) { return !c->refused && c->argv[c->argc] != NULL; }

// ---- Event sink and host services ----

NSException* VMAsException(id thrown) {
  if ([thrown isKindOfClass:[NSException class]]) return thrown;
  NSString* reason =
      [thrown respondsToSelector:@selector(description)] ? [thrown description] : @"unknown object";
  return [NSException exceptionWithName:NSGenericException reason:reason userInfo:nil];
}

void VMReportEventException(id object, const VMFrame* f, id exception, NSString* name, BOOL send) {
  NSString* report =
      [NSString stringWithFormat:@"An unhandled error occurred in the %@ event handler: %@", name,
                                 [VMAsException(exception) reason]];
  f->api->set_event_error(f->m_pObj, -1, VMToCLossy(f, report));
  if (!send) return;
  @try {
    [(id<VMComponentClass>)object onError:-1:report];
  } @catch (id ignored) {
    // The report stands; an exception from its own Error event has nowhere to go.
    (void)ignored;
  }
}

static BOOL HoldsWatcher(const VMFrame* f, id watcher) {
  return watcher && [f->m_rNotifiers indexOfObjectIdenticalTo:watcher] != NSNotFound;
}

static unsigned CallBackTypes(int mask) {
  unsigned types = kVMSocketNoCallBack;
  if (mask & (1 | 8)) types |= kVMSocketReadCallBack;
  if (mask & 2) types |= kVMSocketWriteCallBack;
  if (mask & 16) types |= kVMSocketConnectCallBack;
  return types;
}

// A run-once turns the thread's run loop for the slice that the core names in slot 0 when nothing
// is ready, so that a socket base waiting in a loop does not spin; at most this long.
static const int kVMRunOnceLongestMs = 1000;

static void HostService(VMFrame* f, int service, void** argv, VMSocketCallBack callback) {
  if (!argv) return;
  if (service == VM_SERVICE_RUN_ONCE) {
    const int asked = (int)(intptr_t)argv[0];
    VMRunLoopRunSlice(asked < kVMRunOnceLongestMs ? asked : kVMRunOnceLongestMs);
  } else if (service == VM_SERVICE_WATCH_SOCKET) {
    const unsigned types = CallBackTypes((int)(intptr_t)argv[1]);
    id held = (id)argv[2];
    // Only a watcher that this object holds is touched; any other pointer counts as none.
    if (HoldsWatcher(f, held)) {
      VMSocketEnableCallBacks(held, types);
      return;
    }
    VMSocketRef watcher =
        VMSocketCreateWithNative((int)(intptr_t)argv[0], types, callback, f->m_pObj);
    if (!watcher) return;
    [f->m_rNotifiers addObject:watcher];
    [(id)watcher release];
    argv[2] = watcher;
    VMSocketSetSocketFlags(watcher, kVMSocketAutomaticallyReenableReadCallBack |
                                        kVMSocketAutomaticallyReenableAcceptCallBack);
    VMSocketSchedule(watcher);
  } else if (service == VM_SERVICE_STOP_WATCHING) {
    id watcher = (id)argv[0];
    if (!HoldsWatcher(f, watcher)) return;
    VMSocketInvalidate(watcher);
    [f->m_rNotifiers removeObjectIdenticalTo:watcher];
  }
}

void VMSocketReady(const VMComponentAPI* api, VMSocketRef watcher, void* handle) {
  void* slots[2] = {(void*)(intptr_t)VMSocketGetNative(watcher), NULL};
  api->call(handle, VM_HOST_SOCKET_READY, 1, slots, NULL, NULL);
}

static BOOL IsService(int event) {
  return event == VM_SERVICE_RUN_ONCE || event == VM_SERVICE_WATCH_SOCKET ||
         event == VM_SERVICE_STOP_WATCHING;
}

int VMSinkRun(id object, VMFrame* f, int event, int event_count, void** argv, int* lengths,
              VMEventDispatch dispatch, VMSocketCallBack callback) {
  if (f->m_ending) {
    @try {
      if (IsService(event)) HostService(f, event, argv, callback);
    } @catch (id ignored) {
      (void)ignored;
    }
    return 0;
  }
  [object retain];
  // Nothing may unwind into the core: every thrown object stops here.
  @try {
    if (event >= 1 && event <= event_count) {
      NSString* name = @"";
      @try {
        dispatch(object, event, argv, lengths, &name);
      } @catch (id thrown) {
        [(id<VMComponentClass>)object
            reportEventException:VMAsException(thrown):name:![name isEqualToString:@"Error"]];
      }
    } else if (IsService(event)) {
      HostService(f, event, argv, callback);
    }
  } @catch (id ignored) {
    (void)ignored;
  }
  const int code = f->api->event_error_code(f->m_pObj);
  [object release];
  return code;
}
