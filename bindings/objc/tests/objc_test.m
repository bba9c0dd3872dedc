// Drives every class of the binding against real documents, with openssl, pdfsig and qpdf as the
// judges, the socket watchers against a socket pair, and the run-loop notifier against a
// time-stamp authority and an OCSP responder on loopback. Usage: objc_test SAMPLE.pdf
#import "VellumarkCertMgr.h"
#import "VellumarkPDFDecrypt.h"
#import "VellumarkPDFEdit.h"
#import "VellumarkPDFEncrypt.h"
#import "VellumarkPDFExplorer.h"
#import "VellumarkPDFForm.h"
#import "VellumarkPDFSign.h"
#import "VellumarkPDFVerify.h"
#import "VellumarkRunLoop.h"
#import "VellumarkSinks.h"
#include "network_peers.h"
#include "vellumark.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(...)                                                              \
  do {                                                                          \
    if (!(__VA_ARGS__)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #__VA_ARGS__); \
      ++failures;                                                               \
    }                                                                           \
  } while (0)

static NSString* workDir;
static NSString* sample;

static NSString* Path(NSString* name) { return [workDir stringByAppendingPathComponent:name]; }

// Runs a shell command in the work folder; answers its output, and its exit status in *status.
static NSString* Run(NSString* command, int* status) {
  NSString* line = [NSString stringWithFormat:@"cd '%@' && %@ 2>&1", workDir, command];
  FILE* pipe = popen([line UTF8String], "r");
  NSMutableData* out = [NSMutableData data];
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) [out appendBytes:buffer length:n];
  const int rc = pipe ? pclose(pipe) : -1;
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return [[[NSString alloc] initWithData:out encoding:NSUTF8StringEncoding] autorelease];
}

static BOOL Succeeds(NSString* command) {
  int status = -1;
  NSString* out = Run(command, &status);
  if (status != 0)
    fprintf(stderr, "command failed: %s\n%s\n", [command UTF8String], [out UTF8String]);
  return status == 0;
}

// Hex digits only, in upper case: fingerprints are written with and without colons.
static NSString* HexOnly(NSString* text) {
  NSMutableString* hex = [NSMutableString string];
  NSCharacterSet* digits =
      [NSCharacterSet characterSetWithCharactersInString:@"0123456789abcdefABCDEF"];
  for (NSUInteger i = 0; i < [text length]; ++i) {
    const unichar c = [text characterAtIndex:i];
    if ([digits characterIsMember:c]) [hex appendFormat:@"%C", c];
  }
  return [hex uppercaseString];
}

// Records what the components report.
@interface Recorder : NSObject <VellumarkPDFSignDelegate,
                                VellumarkPDFVerifyDelegate,
                                VellumarkCertMgrDelegate,
                                VellumarkPDFDecryptDelegate> {
 @public
  int logs, errors, lastErrorCode, signatureInfos, processed, passwords;
  BOOL raiseInLog, raiseInError, skipValidation, cancelPassword;
  NSString* lastErrorText;
}
@end

@implementation Recorder
- (void)dealloc {
  [lastErrorText release];
  [super dealloc];
}
- (void)onLog:(int)level:(NSString*)message:(NSString*)type {
  ++logs;
  if (raiseInLog) [NSException raise:@"LogFailure" format:@"refused %d", level];
}
- (void)onError:(int)code:(NSString*)description {
  ++errors;
  lastErrorCode = code;
  [lastErrorText release];
  lastErrorText = [description copy];
  if (raiseInError) @throw @"not an exception object";
}
- (void)onSignatureInfo:(int)index:(int*)validateSignature:(int*)validateChain {
  ++signatureInfos;
  if (skipValidation) *validateSignature = 0;
}
- (void)onSignatureProcessed:(int)index:(int)result:(int)chainResult:(int)chainDetails {
  ++processed;
}
- (void)onPassword:(BOOL)available:(int*)cancel {
  ++passwords;
  if (cancelPassword) *cancel = 1;
}
@end

// Answers each ReplaceText with a substitute of its own, and skips what it is told to.
@interface Replacer : NSObject <VellumarkPDFEditDelegate> {
 @public
  int seen;
  NSString* offered;
}
@end

@implementation Replacer
- (void)onReplaceText:(int)
            pageIndex:(int)entryIndex
                     :(int)offset
                     :(NSString*)pattern
                     :(NSString**)substitute
                     :(int*)skip {
  ++seen;
  offered = [[*substitute copy] autorelease];
  *substitute = @"Patron";
}
@end

// A value too long for the 32-bit lengths of the C interface, without its bytes.
@interface HugeData : NSData
@end
@implementation HugeData
- (NSUInteger)length {
  return 4294967306ULL;
}
- (const void*)bytes {
  return "0123456789";
}
- (id)initWithBytesNoCopy:(void*)bytes length:(NSUInteger)length freeWhenDone:(BOOL)shouldFree {
  return self;
}
@end

static void ConfigureSigner(VellumarkPDFSign* signer) {
  [signer setSigningCertStoreType:cstPFXFile];
  [signer setSigningCertStore:Path(@"signer.pfx")];
  [signer setSigningCertStorePassword:@"secret"];
  [signer setSigningCertSubject:@"*"];
  [signer setInputFile:sample];
  // The signer's own certificate is the anchor, so that its chain is trusted.
  [signer setTrustedCertCount:1];
  [signer setTrustedCertEncoded:0:[NSString stringWithContentsOfFile:Path(@"signer.pem")]];
}

// The sample's one page is 420 by 298 points (its MediaBox, as pdfinfo reads it).
static void CheckPageSize(id document) {
  CHECK([[document getPageProperty:0:@"Width"] isEqualToString:@"420"]);
  CHECK([[document getPageProperty:0:@"Height"] isEqualToString:@"298"]);
}

// A saved attachment is the file that was attached, byte for byte.
static void CheckSavedAttachment(id document, NSString* name) {
  [document saveAttachment:0:Path(name)];
  CHECK(Succeeds([NSString stringWithFormat:@"cmp '%@' %@", sample, name]));
}

static void TestSignAndVerify(void) {
  Recorder* recorder = [[Recorder alloc] init];
  VellumarkPDFSign* signer = [VellumarkPDFSign pdfsign];
  [signer setDelegate:recorder];
  ConfigureSigner(signer);
  [signer setOutputFile:Path(@"signed.pdf")];
  [signer setSignatureReason:@"Binding test"];
  [signer sign];
  CHECK([signer lastErrorCode] == 0);
  CHECK(recorder->logs > 0);
  CHECK([Run(@"pdfsig signed.pdf", NULL) rangeOfString:@"Signature is Valid"].location !=
        NSNotFound);
  CHECK(Succeeds(@"qpdf --check signed.pdf"));
  NSString* openssl = Run(@"openssl x509 -noout -fingerprint -sha256 -in signer.pem", NULL);
  NSString* expected = HexOnly([[openssl componentsSeparatedByString:@"="] lastObject]);
  CHECK([expected length] == 64);
  // openssl's certificate fingerprint is the thumbprint here; the fingerprint is of the key.
  CHECK([HexOnly([signer signingCertThumbprintSHA256]) isEqualToString:expected]);

  // Verification reads the signature back, and the out-parameters of SignatureInfo steer it.
  VellumarkPDFVerify* verifier = [VellumarkPDFVerify pdfverify];
  [verifier setDelegate:recorder];
  [verifier setInputFile:Path(@"signed.pdf")];
  [verifier verify];
  CHECK([verifier PDFSignatureCount] == 1);
  CHECK([verifier PDFSignatureValidationResult:0] == svrValid);
  CHECK([[verifier PDFSignatureReason:0] isEqualToString:@"Binding test"]);
  CHECK(recorder->signatureInfos == 1 && recorder->processed == 1);
  recorder->skipValidation = YES;
  [verifier verify];
  CHECK([verifier PDFSignatureValidationResult:0] == svrUnknown);
  recorder->skipValidation = NO;

  // A refused index answers NO and 0 with the switch off, not the bits of an empty text.
  [verifier setRaiseNSException:NO];
  CHECK([verifier PDFSignatureTimestamped:5] == NO);
  CHECK([verifier lastErrorCode] == 432);
  CHECK([verifier PDFSignatureValidationResult:-1] == 0);
  CHECK([[verifier lastError] isEqualToString:@"Invalid PDFSignatureIndex, (out of bounds)."]);
  [verifier setDelegate:nil];
  [recorder release];

  // removeAttachment takes the index: of two attachments, the second stays.
  VellumarkPDFSign* attacher = [VellumarkPDFSign pdfsign];
  [attacher setInputFile:sample];
  [attacher setOutputFile:Path(@"attached.pdf")];
  [attacher open];
  [attacher addAttachment:Path(@"signer.pem"):@"Removed again"];
  [attacher addAttachment:sample:@"The agreement itself"];
  [attacher removeAttachment:0];
  [attacher close];
  [verifier setInputFile:Path(@"attached.pdf")];
  [verifier open];
  CHECK([verifier attachmentCount] == 1);
  CHECK([[verifier attachmentDescription:0] isEqualToString:@"The agreement itself"]);
  CheckSavedAttachment(verifier, @"attached-sign.pdf");
  [verifier close];
}

static void TestHandlerExceptions(void) {
  // A delegate that raises during a real signing: the process lives, the event error is -1 and
  // the Error event brings the report.
  Recorder* recorder = [[Recorder alloc] init];
  recorder->raiseInLog = YES;
  VellumarkPDFSign* signer = [VellumarkPDFSign pdfsign];
  [signer setDelegate:recorder];
  ConfigureSigner(signer);
  [signer setOutputFile:Path(@"signed-raising.pdf")];
  @try {
    [signer sign];
  } @catch (NSException* e) {
    (void)e;
  }
  CHECK([signer eventErrorCode] == -1);
  CHECK(recorder->errors >= 1 && recorder->lastErrorCode == -1);
  CHECK([recorder->lastErrorText
      hasPrefix:@"An unhandled error occurred in the Log event handler: refused "]);

  // An Error handler that throws an object that is no NSException: still caught, no recursion.
  recorder->raiseInLog = NO;
  recorder->raiseInError = YES;
  recorder->errors = 0;
  void* slots[3] = {(void*)(intptr_t)5, "boom", NULL};
  int lengths[3] = {0};
  CHECK(PDFSign_cSink(signer, VM_EVENT_ERROR, 2, slots, lengths) == -1);
  CHECK(recorder->errors == 1);
  [signer setDelegate:nil];
  [recorder release];
}

static void TestSinkDecoding(void) {
  Recorder* recorder = [[Recorder alloc] init];
  VellumarkPDFDecrypt* decrypter = [VellumarkPDFDecrypt pdfdecrypt];
  [decrypter setDelegate:recorder];
  // A BOOL whose low half is 0 is still YES; the out-parameter lands in the low half only.
  recorder->cancelPassword = YES;
  void* slots[3] = {(void*)(uintptr_t)0x100000000ULL, (void*)(uintptr_t)0xABCD000000000000ULL,
                    NULL};
  int lengths[3] = {0};
  CHECK(PDFDecrypt_cSink(decrypter, VM_CRYPT_EVENT_PASSWORD, 2, slots, lengths) == 0);
  CHECK(recorder->passwords == 1);
  CHECK((uintptr_t)slots[1] == (uintptr_t)0xABCD000000000001ULL);
  // Without a delegate nothing is called and the slot keeps the core's value.
  [decrypter setDelegate:nil];
  slots[1] = (void*)(intptr_t)7;
  CHECK(PDFDecrypt_cSink(decrypter, VM_CRYPT_EVENT_PASSWORD, 2, slots, lengths) == 0);
  CHECK(recorder->passwords == 1 && (intptr_t)slots[1] == 7);
  CHECK(PDFDecrypt_cSink(decrypter, 77, 0, slots, lengths) == 0);

  // Error and Log reach the delegate at each class's own event numbers.
  VellumarkCertMgr* certmgr = [VellumarkCertMgr certmgr];
  VellumarkPDFExplorer* explorer = [VellumarkPDFExplorer pdfexplorer];
  const struct {
    id object;
    int (*sink)(void*, int, int, void**, int*);
    int error, log;
  } classes[] = {{certmgr, CertMgr_cSink, VM_CERTMGR_EVENT_ERROR, VM_CERTMGR_EVENT_LOG},
                 {explorer, PDFExplorer_cSink, VM_EXPLORER_EVENT_ERROR, VM_EXPLORER_EVENT_LOG}};
  for (size_t k = 0; k < sizeof classes / sizeof classes[0]; ++k) {
    [classes[k].object setDelegate:recorder];
    recorder->logs = recorder->errors = 0;
    void* args[3] = {(void*)(intptr_t)2, "message", "type"};
    CHECK(classes[k].sink(classes[k].object, classes[k].log, 3, args, lengths) == 0);
    CHECK(recorder->logs == 1 && recorder->errors == 0);
    args[0] = (void*)(intptr_t)-7;
    args[1] = "refused";
    CHECK(classes[k].sink(classes[k].object, classes[k].error, 2, args, lengths) == 0);
    CHECK(recorder->logs == 1 && recorder->errors == 1 && recorder->lastErrorCode == -7);
    CHECK([recorder->lastErrorText isEqualToString:@"refused"]);
    [classes[k].object setDelegate:nil];
  }
  [recorder release];
}

static void TestEncryptDecrypt(void) {
  VellumarkPDFEncrypt* encrypter = [VellumarkPDFEncrypt pdfencrypt];
  [encrypter setInputFile:sample];
  [encrypter setOutputFile:Path(@"encrypted.pdf")];
  [encrypter setEncryptionAlgorithm:@"AES256"];
  [encrypter setPassword:@"open sesame"];
  [encrypter encrypt];
  CHECK([encrypter lastErrorCode] == 0);
  CHECK(Succeeds(@"qpdf --password='open sesame' --check encrypted.pdf"));
  CHECK([Run(@"qpdf --password='open sesame' --show-encryption encrypted.pdf", NULL)
            rangeOfString:@"AESv3"]
            .location != NSNotFound);

  // A password that the code page cannot hold is refused, not taken as the empty one.
  // Encoding 1, ASCII, cannot hold the accent.
  [encrypter config:@"CodePage=1"];
  CHECK([encrypter innerGetCodePage] == NSASCIIStringEncoding);
  NSString* unpaired = @"caf\u00e9";
  [encrypter setRaiseNSException:NO];
  [encrypter setPassword:unpaired];
  CHECK([encrypter lastErrorCode] == -1);
  CHECK([[encrypter lastError] isEqualToString:@"Cannot convert string using specified encoding."]);
  CHECK([[encrypter password] isEqualToString:@"open sesame"]);
  [encrypter setRaiseNSException:YES];
  NSString* name = nil;
  @try {
    [encrypter setPassword:unpaired];
  } @catch (NSException* e) {
    name = [e name];
  }
  CHECK([name isEqualToString:@"Cannot convert string using specified encoding."]);
  [encrypter config:@"CodePage=0"];

  // Lengths beyond the 32-bit counts are refused before the C call.
  [encrypter setRaiseNSException:NO];
  HugeData* huge = [[HugeData alloc] init];
  [encrypter setInputData:huge];
  CHECK([encrypter lastErrorCode] == 432);
  CHECK([[encrypter inputData] length] == 0);
  [huge release];

  CHECK(Succeeds([NSString
      stringWithFormat:@"qpdf --encrypt user-pw owner-pw 256 -- '%@' by-qpdf.pdf", sample]));
  VellumarkPDFDecrypt* decrypter = [VellumarkPDFDecrypt pdfdecrypt];
  [decrypter setInputData:[NSData dataWithContentsOfFile:Path(@"by-qpdf.pdf")]];
  [decrypter setPassword:@"user-pw"];
  [decrypter decrypt];
  NSData* plain = [decrypter outputData];
  CHECK([plain length] > 0);
  [plain writeToFile:Path(@"decrypted.pdf") atomically:NO];
  CHECK(Succeeds(@"qpdf --check decrypted.pdf"));
  CHECK([Run(@"qpdf --show-encryption decrypted.pdf", NULL) rangeOfString:@"not encrypted"]
            .location != NSNotFound);
}

static void TestCertMgr(void) {
  VellumarkCertMgr* manager = [VellumarkCertMgr certmgr];
  CHECK([[manager certStore] isEqualToString:@"MY"]);
  [manager setCertStoreType:cstPFXFile];
  [manager setCertStore:Path(@"signer.pfx")];
  [manager setCertStorePassword:@"secret"];
  [manager setCertSubject:@"*"];
  NSData* first = [manager certEncodedB];
  NSData* second = [manager certEncodedB];
  CHECK(Succeeds(@"openssl x509 -outform DER -in signer.pem -out signer.der"));
  NSData* der = [NSData dataWithContentsOfFile:Path(@"signer.der")];
  CHECK([first isEqualToData:second]);
  // The encoded form reads as PEM: its body is the DER that openssl writes.
  NSString* pem = [[[NSString alloc] initWithData:first
                                         encoding:NSASCIIStringEncoding] autorelease];
  NSArray* lines = [pem componentsSeparatedByString:@"\n"];
  NSMutableString* body = [NSMutableString string];
  for (NSString* line in lines)
    if (![line hasPrefix:@"-----"]) [body appendString:line];
  first = [[[NSData alloc] initWithBase64EncodedString:body
                                               options:NSDataBase64DecodingIgnoreUnknownCharacters]
      autorelease];
  CHECK([pem hasPrefix:@"-----BEGIN CERTIFICATE-----"]);
  // Both reads stay valid: the getter copies.
  CHECK([first isEqualToData:der]);
  [manager exportCertificate:Path(@"exported.pfx"):@"export-pw"];
  CHECK(Succeeds(@"openssl pkcs12 -info -in exported.pfx -passin pass:export-pw -nokeys"));

  // The switch: on, a failure raises with the last error text as name and reason; off, it
  // answers nil and lastErrorCode tells.
  NSException* caught = nil;
  @try {
    [manager listKeys];
  } @catch (NSException* e) {
    caught = e;
  }
  CHECK([[caught name] isEqualToString:@"This feature is not available on this platform."]);
  CHECK([[caught reason] isEqualToString:[caught name]]);
  BOOL two = 2;
  [manager setRaiseNSException:two];
  CHECK([manager listKeys] == nil);
  CHECK([manager lastErrorCode] == 306);
  CHECK(
      [[manager VERSION] isEqualToString:@"VELLUMARK_VERSION_24_0_9536"]);  // also after a failure
  CHECK([manager certExtensionOID:99] != nil && [manager lastErrorCode] == 432);
}

static void TestConversions(void) {
  VellumarkCertMgr* manager = [VellumarkCertMgr certmgr];
  CHECK([[manager longLongToNSDate:116444736000000000LL] timeIntervalSince1970] == 0);
  CHECK([manager nsdateToLongLong:[NSDate dateWithTimeIntervalSince1970:0]] ==
        116444736000000000LL);
  CHECK([manager nsdateToLongLong:nil] == 116444736000000000LL);
  CHECK([manager nsdateToLongLong:[NSDate dateWithTimeIntervalSince1970:1e300]] == INT64_MAX);
  CHECK([manager nsdateToLongLong:[NSDate dateWithTimeIntervalSince1970:-1e300]] == INT64_MIN);
  char buffer[7];
  CHECK([manager nsstringToSPtr:@"sixsix":buffer:7] == 6);
  NSString* name = nil;
  @try {
    [manager nsstringToSPtr:@"sixsix":buffer:6];
  } @catch (NSException* e) {
    name = [e name];
  }
  CHECK([name isEqualToString:@"Cannot convert string, too large for destination buffer."]);
  CHECK([manager nsstringToCString:nil] == NULL);
}

static void TestExplorer(void) {
  VellumarkPDFExplorer* explorer = [VellumarkPDFExplorer pdfexplorer];
  [explorer setInputFile:sample];
  [explorer open];
  CHECK([explorer rootObjectCount] > 0);
  [explorer select:@"/Root/Pages/Kids[0]/MediaBox":YES];
  CHECK([explorer selectedObjectCount] == 1);
  CHECK([explorer selectedObjectContainer:0]);
  NSString* box = Run([NSString stringWithFormat:@"pdfinfo '%@' | grep 'Page size'", sample], NULL);
  NSArray* corners = [[explorer selectedObjectKeys:0] componentsSeparatedByString:@"\r\n"];
  CHECK([corners count] == 4);
  [explorer select:@"/Root/Pages/Kids[0]/MediaBox[2]":YES];
  NSString* width = [explorer selectedObjectValue:0];
  NSString* expected = [NSString stringWithFormat:@" %@ x", width];
  CHECK([width length] > 0 && [box rangeOfString:expected].location != NSNotFound);
  [explorer setRaiseNSException:NO];
  CHECK([[explorer selectedObjectValue:1] isEqualToString:@""]);
  CHECK([explorer lastErrorCode] == 432);
  CHECK([explorer selectedObjectOffset:1] == 0 && [explorer lastErrorCode] == 432);
  [explorer setRaiseNSException:YES];
  NSString* added = [explorer addPrimitive:@"/Root":@"Lang":@"en-GB"];
  CHECK([added isEqualToString:@"/Root/Lang"]);
  [explorer setOutputFile:Path(@"explored.pdf")];
  [explorer setOverwrite:YES];
  [explorer close];
  CHECK(Succeeds(@"qpdf --check explored.pdf"));
  CHECK([Run(@"qpdf --qdf --object-streams=disable explored.pdf - | grep -a /Lang", NULL)
            rangeOfString:@"/Lang (en-GB)"]
            .location != NSNotFound);
}

// PDFEdit and PDFForm pass setFont's four texts in their order: each comes back in its own property.
static void CheckSetFont(id document) {
  [document setFont:@"Courier":@"14":@"Bold":@"#FF0000"];
  // Bold Courier is the standard font Courier-Bold (ISO 32000-1, 9.6.2.2).
  CHECK([[document fontName] isEqualToString:@"Courier-Bold"]);
  CHECK([[document fontSize] isEqualToString:@"14"]);
  CHECK([[document fontStyle] isEqualToString:@"Bold"]);
  CHECK([[document fontColor] isEqualToString:@"#FF0000"]);
}

static void TestForm(void) {
  VellumarkPDFForm* form = [VellumarkPDFForm pdfform];
  [form config:@"EnforcePDFA=false"];
  [form createNew];
  CheckSetFont(form);
  [form setFont:@"Helvetica":@"12":@"":@"#000000"];
  [form setPosition:@"72":@"700"];
  [form addCaption:@"Name:"];
  const int name = [form addTextBox:@"name":@"":NO];
  CHECK([form addCheckBox:@"agree":NO] == name + 1);
  CHECK([form fieldCount] == 2);
  CHECK([form fieldType:name] == ftTextBox);
  CHECK([form findField:@"agree"] == name + 1);
  [form setFieldValue:name:@"Ada Lovelace"];
  [form setFieldValue:[form findField:@"agree"]:@"true"];
  CHECK([[form fieldValue:name] isEqualToString:@"Ada Lovelace"]);
  [form setRaiseNSException:NO];
  CHECK([form fieldTerminal:7] == NO && [form lastErrorCode] == 432);
  CHECK([[form lastError] isEqualToString:@"Invalid FieldIndex, (out of bounds)."]);
  [form setRaiseNSException:YES];
  [form setOutputFile:Path(@"form.pdf")];
  [form setOverwrite:YES];
  [form close];
  CHECK(Succeeds(@"qpdf --check form.pdf"));
  NSString* fields = Run(@"qpdf --qdf --object-streams=disable form.pdf - | grep -a '/V '", NULL);
  CHECK([fields rangeOfString:@"/V (Ada Lovelace)"].location != NSNotFound);
  CHECK([fields rangeOfString:@"/V /Yes"].location != NSNotFound);

  VellumarkPDFForm* reader = [VellumarkPDFForm pdfform];
  [reader setInputFile:sample];
  CheckPageSize(reader);
}

static void TestEdit(void) {
  Replacer* replacer = [[Replacer alloc] init];
  VellumarkPDFEdit* edit = [VellumarkPDFEdit pdfedit];
  [edit setDelegate:replacer];
  [edit config:@"EnforcePDFA=false"];
  [edit setInputFile:sample];
  [edit open];
  CheckSetFont(edit);
  CheckPageSize(edit);
  [edit addAttachment:sample:@"The agreement itself"];
  // The handler's substitute, written back through the event string, replaces the caller's.
  CHECK([edit replaceDocumentText:@"Client":@"Customer"] == 1);
  CHECK(replacer->seen == 1 && [replacer->offered isEqualToString:@"Customer"]);
  [edit selectPage:0];
  CHECK([edit selectedPageHandle] != 0);
  NSString* height = [edit newPageHeight];
  CHECK(height != nil);
  [height release];
  [edit setOutputFile:Path(@"edited.pdf")];
  [edit setOverwrite:YES];
  [edit close];
  [edit setDelegate:nil];
  CHECK(Succeeds(@"qpdf --check edited.pdf"));
  NSString* text = Run(@"pdftotext edited.pdf -", NULL);
  CHECK([text rangeOfString:@"The Patron will pay"].location != NSNotFound);

  VellumarkPDFEdit* reader = [VellumarkPDFEdit pdfedit];
  [reader setInputFile:Path(@"edited.pdf")];
  [reader open];
  CheckSavedAttachment(reader, @"attached-edit.pdf");
  [reader removeAttachment:0];
  CHECK([reader attachmentCount] == 0);
  [reader close];
  VellumarkPDFVerify* verifier = [VellumarkPDFVerify pdfverify];
  [verifier setInputFile:Path(@"edited.pdf")];
  CheckPageSize(verifier);
  [verifier open];
  CheckSavedAttachment(verifier, @"attached-verify.pdf");
  [verifier close];
  [replacer release];
}

static int fired[3];
static void Count(VMSocketRef watcher, unsigned type, const void* a, const void* d, void* info) {
  if (type == kVMSocketReadCallBack) ++fired[0];
  if (type == kVMSocketWriteCallBack) ++fired[1];
  if (type == kVMSocketConnectCallBack) ++fired[2];
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void TestWatchers(void) {
  int pair[2];
  CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  VMSocketRef watcher = VMSocketCreateWithNative(
      pair[0], kVMSocketReadCallBack | kVMSocketWriteCallBack, Count, NULL);
  VMSocketSetSocketFlags(watcher, kVMSocketAutomaticallyReenableReadCallBack);
  VMSocketSchedule(watcher);
  memset(fired, 0, sizeof fired);
  // Writable at once: the write callback fires once per enabling.
  VMRunLoopRunOnce(0);
  VMRunLoopRunOnce(0);
  CHECK(fired[1] == 1 && fired[0] == 0);
  VMSocketEnableCallBacks(watcher, kVMSocketWriteCallBack);
  VMRunLoopRunOnce(0);
  CHECK(fired[1] == 2);
  // Nothing ready: the run waits its slice instead of spinning.
  const double start = Now();
  CHECK(VMRunLoopRunOnce(30) == 0);
  CHECK(Now() - start >= 0.02);
  // Data unread: the read callback fires again on every run.
  CHECK(write(pair[1], "x", 1) == 1);
  VMRunLoopRunOnce(100);
  VMRunLoopRunOnce(100);
  CHECK(fired[0] == 2);
  // The application's own run loop fires the watchers too.
  [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                           beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.2]];
  CHECK(fired[0] >= 3);
  // And in the other modes of the common set, which GNUstep does not expand by itself.
  const int seen = fired[0];
  [[NSRunLoop currentRunLoop] runMode:@"NSEventTrackingRunLoopMode"
                           beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.2]];
  CHECK(fired[0] > seen);
  VMSocketInvalidate(watcher);
  VMRunLoopRunOnce(0);
  const int after = fired[0];
  [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                           beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
  CHECK(fired[0] == after);
  CHECK(fcntl(pair[0], F_GETFD) != -1);  // invalidating leaves the descriptor open
  [(id)watcher release];

  // The host services through a sink: 2001 makes and then enables, 2000 runs, 2002 stops.
  VellumarkCertMgr* manager = [VellumarkCertMgr certmgr];
  void* watch[4] = {(void*)(intptr_t)pair[0], (void*)(intptr_t)2, NULL, NULL};
  int lengths[4] = {0};
  CertMgr_cSink(manager, VM_SERVICE_WATCH_SOCKET, 3, watch, lengths);
  VMSocketRef made = watch[2];
  CHECK(made != NULL && VMSocketEnabledCallBacks(made) == kVMSocketWriteCallBack);
  watch[1] = (void*)(intptr_t)1;
  CertMgr_cSink(manager, VM_SERVICE_WATCH_SOCKET, 3, watch, lengths);
  CHECK(watch[2] == made);
  CHECK(VMSocketEnabledCallBacks(made) == (kVMSocketWriteCallBack | kVMSocketReadCallBack));
  void* run[2] = {(void*)(intptr_t)40, NULL};
  CertMgr_cSink(manager, VM_SERVICE_RUN_ONCE, 1, run, lengths);
  // The write callback reported readiness to the component (method 2002) and disarmed.
  CHECK(VMSocketEnabledCallBacks(made) == kVMSocketReadCallBack);
  CHECK((intptr_t)run[0] == 40);
  // A pointer that the object does not hold: a new watcher, and a stop request is ignored.
  int bogus = 0;
  watch[2] = &bogus;
  watch[1] = (void*)(intptr_t)16;
  CertMgr_cSink(manager, VM_SERVICE_WATCH_SOCKET, 3, watch, lengths);
  CHECK(watch[2] != &bogus && watch[2] != made);
  CHECK(VMSocketEnabledCallBacks(watch[2]) == kVMSocketConnectCallBack);
  void* stop[2] = {&bogus, NULL};
  CertMgr_cSink(manager, VM_SERVICE_STOP_WATCHING, 1, stop, lengths);
  stop[0] = made;
  CertMgr_cSink(manager, VM_SERVICE_STOP_WATCHING, 1, stop, lengths);
  // A repeated stop names a freed watcher; it must not be touched.
  CertMgr_cSink(manager, VM_SERVICE_STOP_WATCHING, 1, stop, lengths);
  stop[0] = NULL;
  CertMgr_cSink(manager, VM_SERVICE_STOP_WATCHING, 1, stop, lengths);

  // A watcher of a released object never fires again, though its socket is readable.
  int other[2];
  CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, other) == 0);
  CHECK(write(other[1], "y", 1) == 1);
  VellumarkCertMgr* owner = [[VellumarkCertMgr alloc] init];
  void* late[4] = {(void*)(intptr_t)other[0], (void*)(intptr_t)1, NULL, NULL};
  CertMgr_cSink(owner, VM_SERVICE_WATCH_SOCKET, 3, late, lengths);
  CHECK(late[2] != NULL);
  [owner release];
  void* stopAll[2] = {watch[2], NULL};
  CertMgr_cSink(manager, VM_SERVICE_STOP_WATCHING, 1, stopAll, lengths);
  CHECK(VMRunLoopRunOnce(0) == 0);
  // Nothing is watched now: the run waits for the slice that slot 0 names, and no longer.
  const double before = Now();
  CertMgr_cSink(manager, VM_SERVICE_RUN_ONCE, 1, run, lengths);
  const double waited = Now() - before;
  CHECK(waited >= 0.03 && waited < 0.9);
  CHECK((intptr_t)run[0] == 40);
  close(other[0]);
  close(other[1]);
  close(pair[0]);
  close(pair[1]);
}

// The host requests of the PDFSign and CertMgr objects, seen on their way to the binding's sinks
// (the program is linked with --wrap for the creation and method calls of both components).
static int hostRequests[3];  // services 2000 (run once), 2001 (watch) and 2002 (stop watching)
static int readyReports;     // method 2002: a watcher found the socket ready

static void CountRequest(int event) {
  if (event >= VM_SERVICE_RUN_ONCE && event <= VM_SERVICE_STOP_WATCHING)
    ++hostRequests[event - VM_SERVICE_RUN_ONCE];
}

#define VM_COUNTED_COMPONENT(C)                                                                 \
  void* __real_Vellumark_##C##_Create(VellumarkEventCallback, void*, const char*, int);         \
  int __real_Vellumark_##C##_Do(void*, int, int, void**, int*, int64_t*);                       \
  static int Counting##C##Sink(void* context, int event, int argc, void** argv, int* lengths) { \
    CountRequest(event);                                                                        \
    return C##_cSink(context, event, argc, argv, lengths);                                      \
  }                                                                                             \
  void* __wrap_Vellumark_##C##_Create(VellumarkEventCallback callback, void* context,           \
                                      const char* reserved, int flags) {                        \
    if (callback == C##_cSink) callback = Counting##C##Sink;                                    \
    return __real_Vellumark_##C##_Create(callback, context, reserved, flags);                   \
  }                                                                                             \
  int __wrap_Vellumark_##C##_Do(void* handle, int method, int argc, void** argv, int* lengths,  \
                                int64_t* reserved) {                                            \
    if (method == VM_HOST_SOCKET_READY) ++readyReports;                                         \
    return __real_Vellumark_##C##_Do(handle, method, argc, argv, lengths, reserved);            \
  }
VM_COUNTED_COMPONENT(PDFSign)
VM_COUNTED_COMPONENT(CertMgr)

static void ResetCounts(void) {
  memset(hostRequests, 0, sizeof hostRequests);
  readyReports = 0;
}

// Each request of a finished run went through the notifier: watched, waited for in the run loop,
// reported ready, and no longer watched.
static void CheckNotifierRun(const char* what) {
  fprintf(stderr, "%s: run once %d, watch %d, stop %d, ready %d\n", what, hostRequests[0],
          hostRequests[1], hostRequests[2], readyReports);
  CHECK(hostRequests[0] > 0 && hostRequests[1] > 0 && hostRequests[2] > 0 && readyReports > 0);
  // Each run waits in poll() for the core's slice until the socket is ready: a handful of runs
  // for a request, where a loop of runs that never wait would count thousands.
  CHECK(hostRequests[0] < 50);
  CHECK(VMRunLoopRunOnce(0) == 0);  // no watcher is left behind
}

// Counts the ticks of an application's timer.
@interface VMTicker : NSObject {
 @public
  int ticks;
}
- (void)tick:(NSTimer*)timer;
@end

@implementation VMTicker
- (void)tick:(NSTimer*)timer {
  (void)timer;
  ++ticks;
}
@end

static NSString* PeerFile(NSString* folder, NSString* name) {
  return [NSString stringWithContentsOfFile:[folder stringByAppendingPathComponent:name]
                                   encoding:NSASCIIStringEncoding
                                      error:NULL];
}

// Signing judges the time-stamp authority as verification will: under the test root. The
// signer's own certificate, which signs itself, is trusted beside it.
static void TrustTestRoot(VellumarkPDFSign* signer, NSString* folder) {
  [signer setTrustedCertCount:2];
  [signer setTrustedCertEncoded:0:PeerFile(folder, @"root.pem")];
  [signer setTrustedCertEncoded:1:PeerFile(workDir, @"signer.pem")];
}

static void TestNetwork(void) {
  char why[512] = "";
  VMNetworkPeers* peers = VMNetworkPeersStart(why, (int)sizeof why);
  if (!peers) {
    fprintf(stderr, "the network peers did not start: %s\n", why);
    if (VMNetworkPeersRequired()) ++failures;
    return;
  }
  NSString* folder = [NSString stringWithUTF8String:VMNetworkPeersFolder(peers)];

  // A time-stamp from the authority, while the socket waits in the run loop.
  ResetCounts();
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  VellumarkPDFSign* signer = [VellumarkPDFSign pdfsign];
  ConfigureSigner(signer);
  TrustTestRoot(signer, folder);
  [signer setOutputFile:Path(@"stamped.pdf")];
  [signer setTimestampServer:[NSString stringWithUTF8String:VMNetworkPeersTsaUrl(peers)]];
  [signer sign];
  [pool release];
  CheckNotifierRun("time-stamp");
  CHECK([Run(@"pdfsig stamped.pdf", NULL) rangeOfString:@"Signature is Valid"].location !=
        NSNotFound);
  // openssl counts the tokens that it issued in the serial file.
  CHECK([PeerFile(folder, @"tsa.serial") hasPrefix:@"02"]);
  VellumarkPDFVerify* verifier = [VellumarkPDFVerify pdfverify];
  [verifier setOfflineMode:YES];
  [verifier setInputFile:Path(@"stamped.pdf")];
  [verifier verify];
  CHECK([verifier PDFSignatureCount] == 1 && [verifier PDFSignatureTimestamped:0]);

  // A slow authority: while sign waits two seconds for it, the application's timer keeps firing.
  ResetCounts();
  pool = [[NSAutoreleasePool alloc] init];
  VMTicker* ticker = [[[VMTicker alloc] init] autorelease];
  NSTimer* timer = [NSTimer scheduledTimerWithTimeInterval:0.1
                                                    target:ticker
                                                  selector:@selector(tick:)
                                                  userInfo:nil
                                                   repeats:YES];
  signer = [VellumarkPDFSign pdfsign];
  ConfigureSigner(signer);
  TrustTestRoot(signer, folder);
  [signer setOutputFile:Path(@"slow.pdf")];
  [signer setTimestampServer:[NSString stringWithFormat:@"%s?delay=2",
                                                        VMNetworkPeersTsaUrl(peers)]];
  const double started = Now();
  [signer sign];
  const double took = Now() - started;
  [timer invalidate];
  fprintf(stderr, "slow time-stamp: %.2f s, %d ticks\n", took, ticker->ticks);
  CHECK(took >= 2 && ticker->ticks >= (int)(took * 10) / 2);
  [pool release];
  CheckNotifierRun("slow time-stamp");
  CHECK([PeerFile(folder, @"tsa.serial") hasPrefix:@"03"]);

  // An OCSP check against openssl's responder: alice is good, bob revoked.
  ResetCounts();
  pool = [[NSAutoreleasePool alloc] init];
  VellumarkCertMgr* manager = [VellumarkCertMgr certmgr];
  [manager setCertEncoded:[PeerFile(folder, @"alice.pem")
                              stringByAppendingString:PeerFile(folder, @"ca.pem")]];
  [manager checkOCSP];
  CHECK([manager lastErrorCode] == 0);
  [manager setCertEncoded:[PeerFile(folder, @"bob.pem")
                              stringByAppendingString:PeerFile(folder, @"ca.pem")]];
  [manager setRaiseNSException:NO];
  [manager checkOCSP];
  CHECK([manager lastErrorCode] != 0);
  [pool release];
  CheckNotifierRun("OCSP");
  VMNetworkPeersStop(peers);
}

static void MakeSigner(void) {
  CHECK(Succeeds(@"openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem "
                 @"-subj '/CN=Binding Signer/O=Vellumark Tests' -days 3"));
  CHECK(Succeeds(@"openssl pkcs12 -export -in signer.pem -inkey signer.key -out signer.pfx "
                 @"-passout pass:secret"));
}

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  if (argc < 2) {
    fprintf(stderr, "usage: objc_test SAMPLE.pdf\n");
    return 2;
  }
  sample = [NSString stringWithUTF8String:argv[1]];
  char folder[] = "/tmp/vellumark-objc-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  workDir = [NSString stringWithUTF8String:folder];

  const struct {
    const char* name;
    void (*run)(void);
  } kTests[] = {
      {"signer", MakeSigner},
      {"sign and verify", TestSignAndVerify},
      {"handler exceptions", TestHandlerExceptions},
      {"sink decoding", TestSinkDecoding},
      {"encrypt and decrypt", TestEncryptDecrypt},
      {"certificate manager", TestCertMgr},
      {"conversions", TestConversions},
      {"explorer", TestExplorer},
      {"form", TestForm},
      {"edit", TestEdit},
      {"watchers", TestWatchers},
      {"network through the run loop", TestNetwork},
  };
  for (size_t i = 0; i < sizeof kTests / sizeof kTests[0]; ++i) {
    NSAutoreleasePool* inner = [[NSAutoreleasePool alloc] init];
    const int before = failures;
    @try {
      kTests[i].run();
    } @catch (id e) {
      fprintf(stderr, "%s: unexpected exception %s\n", kTests[i].name,
              [[e description] UTF8String]);
      ++failures;
    }
    printf("%s: %s\n", failures == before ? "ok" : "FAILED", kTests[i].name);
    [inner release];
  }
  if (!getenv("VELLUMARK_KEEP")) Run(@"rm -rf \"$PWD\"", NULL);
  [pool release];
  return failures ? 1 : 0;
}
