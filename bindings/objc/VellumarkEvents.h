// The event decoding and forwarding that the document classes share. An out-parameter is a local
// int that starts from the slot and is written back into its low half, also after an exception.
#ifndef VELLUMARK_EVENTS_H_
#define VELLUMARK_EVENTS_H_

#import "VellumarkFrame.h"

// clang-format off
#define VM_OUT_CALL(k, var, call) \
  { int var = VMSlotLow(argv, k); @try { call; } @finally { VMStoreLow(argv, k, var); } }
// The form for events with two out-parameters. Both locals are loaded from their slots before the
// call, and both are written back in the one @finally, so a handler that sets the first and then
// throws still has that value stored, while the second keeps what it held.
#define VM_OUT2_CALL(k1, v1, k2, v2, call) \
  { int v1 = VMSlotLow(argv, k1); int v2 = VMSlotLow(argv, k2); \
    @try { call; } @finally { VMStoreLow(argv, k1, v1); VMStoreLow(argv, k2, v2); } }

// Four cases with consecutive numbers counted from `first`: error, log, password, recipient info.
// With `first` 1 they are events 1 to 4. The name is set before the call, so it is already known
// to the caller if the handler throws. The number given to VM_OUT_CALL is the argument slot of
// `cancel`, which comes last in both events.
#define VM_CRYPT_CASES(first) \
  VM_ERROR_LOG_CASES((first), (first) + 1) \
  case (first) + 2: *name = @"Password"; \
    VM_OUT_CALL(1, cancel, [o onPassword:VM_EV_BOOL(0):&cancel]) break; \
  case (first) + 3: *name = @"RecipientInfo"; \
    VM_OUT_CALL(4, cancel, [o onRecipientInfo:VM_EV_TEXT(0):VM_EV_TEXT(1):VM_EV_TEXT(2):VM_EV_BOOL(3):&cancel]) break;

// The dispatcher for a class that has just the four shared events, numbered from 1. Any other
// number matches no case and leaves `name` untouched.
#define VM_CRYPT_DISPATCH(Comp) \
  static void Comp##_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) { \
    (void)lengths; \
    Vellumark##Comp* o = object; \
    switch (event) { VM_CRYPT_CASES(1) } \
  }

// The dispatcher for the ten signature events. The shared four are spliced in from VM_EVENT_ERROR,
// so their constants must stay consecutive and in that order, or a case would decode another
// event's arguments.
#define VM_SIGNATURE_DISPATCH(Comp) \
  static void Comp##_Dispatch(id object, int event, void** argv, int* lengths, NSString** name) { \
    Vellumark##Comp* o = object; \
    switch (event) { \
      case VM_EVENT_CHAIN_CERT: *name = @"ChainCert"; \
        VM_OUT2_CALL(4, result, 5, details, [o onChainCert:VM_EV_DATA(0):VM_EV_TEXT(1):VM_EV_TEXT(2):VM_EV_TEXT(3):&result:&details]) break; \
      case VM_EVENT_DOCUMENT_INFO: *name = @"DocumentInfo"; [o onDocumentInfo:VM_EV_INT(0):VM_EV_INT(1)]; break; \
      VM_CRYPT_CASES(VM_EVENT_ERROR) \
      case VM_EVENT_SIGNATURE_INFO: *name = @"SignatureInfo"; \
        VM_OUT2_CALL(1, sig, 2, chain, [o onSignatureInfo:VM_EV_INT(0):&sig:&chain]) break; \
      case VM_EVENT_SIGNATURE_PROCESSED: *name = @"SignatureProcessed"; \
        [o onSignatureProcessed:VM_EV_INT(0):VM_EV_INT(1):VM_EV_INT(2):VM_EV_INT(3)]; break; \
      case VM_EVENT_SSL_SERVER_AUTHENTICATION: *name = @"SSLServerAuthentication"; \
        VM_OUT_CALL(4, accept, [o onSSLServerAuthentication:VM_EV_DATA(0):VM_EV_TEXT(1):VM_EV_TEXT(2):VM_EV_TEXT(3):&accept]) break; \
      case VM_EVENT_SSL_STATUS: *name = @"SSLStatus"; [o onSSLStatus:VM_EV_TEXT(0)]; break; \
    } \
  }

// A selector's index is its event number less one: with `first` 1 the error selector is entry 0
// and recipient info entry 3. Each colon stands for one parameter, so a changed parameter list
// must be changed here too.
#define VM_CRYPT_SELECTORS(table, first) \
  table[(first) - 1] = @selector(onError::); table[(first)] = @selector(onLog:::); \
  table[(first) + 1] = @selector(onPassword::); table[(first) + 2] = @selector(onRecipientInfo:::::);
// The fixed indexes leave entries 2 to 5 for the shared four, which fill them exactly when
// VM_EVENT_ERROR is 3.
#define VM_SIGNATURE_SELECTORS(table) \
  table[0] = @selector(onChainCert::::::); table[1] = @selector(onDocumentInfo::); \
  VM_CRYPT_SELECTORS(table, VM_EVENT_ERROR) \
  table[6] = @selector(onSignatureInfo:::); table[7] = @selector(onSignatureProcessed::::); \
  table[8] = @selector(onSSLServerAuthentication:::::); table[9] = @selector(onSSLStatus:);

// The methods that the dispatcher calls on the object itself, each passing its event on to the
// delegate. The test is needed because the protocol's methods are optional, and sending one that
// is not implemented would raise an exception. Without a handler `cancel` is not touched, so the
// slot gets back the value it came with.
#define VM_CRYPT_FORWARDERS(first) \
  VM_ERROR_LOG_FORWARDERS((first), (first) + 1) \
  - (void)onPassword:(BOOL)available :(int*)cancel { \
    if (VM_DELEGATE_HAS((first) + 2)) [m_delegate onPassword:available:cancel]; } \
  - (void)onRecipientInfo:(NSString*)issuer :(NSString*)serialNumber :(NSString*)keyId :(BOOL)available :(int*)cancel { \
    if (VM_DELEGATE_HAS((first) + 3)) [m_delegate onRecipientInfo:issuer:serialNumber:keyId:available:cancel]; }

// Does the same for all ten signature events. The pointers handed on are those of the dispatcher's
// locals, valid only during the call, so a delegate must set its answer before it returns. Since
// events arrive at the object first, a subclass that overrides one of these methods sees the event
// before the delegate, and the delegate gets it only if the override calls super.
#define VM_SIGNATURE_FORWARDERS \
  - (void)onChainCert:(NSData*)cert :(NSString*)subject :(NSString*)issuer :(NSString*)time :(int*)result :(int*)details { \
    if (VM_DELEGATE_HAS(VM_EVENT_CHAIN_CERT)) [m_delegate onChainCert:cert:subject:issuer:time:result:details]; } \
  - (void)onDocumentInfo:(int)pageCount :(int)signatureCount { \
    if (VM_DELEGATE_HAS(VM_EVENT_DOCUMENT_INFO)) [m_delegate onDocumentInfo:pageCount:signatureCount]; } \
  VM_CRYPT_FORWARDERS(VM_EVENT_ERROR) \
  - (void)onSignatureInfo:(int)index :(int*)validateSignature :(int*)validateChain { \
    if (VM_DELEGATE_HAS(VM_EVENT_SIGNATURE_INFO)) [m_delegate onSignatureInfo:index:validateSignature:validateChain]; } \
  - (void)onSignatureProcessed:(int)index :(int)result :(int)chainResult :(int)chainDetails { \
    if (VM_DELEGATE_HAS(VM_EVENT_SIGNATURE_PROCESSED)) [m_delegate onSignatureProcessed:index:result:chainResult:chainDetails]; } \
  - (void)onSSLServerAuthentication:(NSData*)cert :(NSString*)subject :(NSString*)issuer :(NSString*)status :(int*)accept { \
    if (VM_DELEGATE_HAS(VM_EVENT_SSL_SERVER_AUTHENTICATION)) [m_delegate onSSLServerAuthentication:cert:subject:issuer:status:accept]; } \
  - (void)onSSLStatus:(NSString*)message { \
    if (VM_DELEGATE_HAS(VM_EVENT_SSL_STATUS)) [m_delegate onSSLStatus:message]; }

// What stands before the @implementation of a class whose events are all of one shared set, with
// DISPATCH that set's: its table of the C interface, the number of its events, the frame that the
// events read (VM_EVENT_FRAME, defined before this), its sink, and its table of selectors.
#define VM_EVENT_CLASS(Comp, events, DISPATCH) \
  static const VMComponentAPI k##Comp##API = VM_COMPONENT_API(Comp); \
  enum { k##Comp##Events = events }; \
  @interface Vellumark##Comp () \
  - (VMFrame*)vmFrame; \
  @end \
  DISPATCH(Comp) \
  VM_SINK_IMPL(Comp, k##Comp##API, k##Comp##Events) \
  static SEL k##Comp##Selectors[k##Comp##Events];
// clang-format on

#endif  // VELLUMARK_EVENTS_H_
