// Signs a document with a new self-signed certificate and verifies it, with the Objective-C
// binding. The key and the signed copy go to the folder given, or else to a new temporary folder
// that is removed at the end, so it leaves nothing behind and can run again and again.
// Usage: sign_and_verify document.pdf [folder]

#import <Foundation/Foundation.h>
#import <VellumarkCertMgr.h>
#import <VellumarkPDFSign.h>
#import <VellumarkPDFVerify.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vellumark.h> /* the enumerations, such as cstPFXFile */

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  char folder[4096];
  const char* temp = getenv("TMPDIR");
  if (argc == 3) {
    snprintf(folder, sizeof folder, "%s", argv[2]);
    mkdir(folder, 0700);
  } else {
    snprintf(folder, sizeof folder, "%s/vellumark-XXXXXX", temp && *temp ? temp : "/tmp");
  }
  if (argc < 2 || argc > 3 || (argc == 2 && !mkdtemp(folder))) {
    fprintf(stderr, "usage: %s document.pdf [folder]\n", argv[0]);
    return EXIT_FAILURE;
  }
  NSString* key = [NSString stringWithFormat:@"%s/signer.pfx", folder];
  NSString* output = [NSString stringWithFormat:@"%s/signed.pdf", folder];
  int status = EXIT_SUCCESS;
  // A failing method raises an NSException whose reason is the library's error text.
  @try {
    // A self-signed certificate with its key, in a PKCS#12 file.
    VellumarkCertMgr* mgr = [VellumarkCertMgr certmgr];
    [mgr createCertificate:@"CN=Example Signer":1];
    [mgr exportCertificate:key:@"secret"];

    VellumarkPDFSign* signer = [VellumarkPDFSign pdfsign];
    [signer setInputFile:[NSString stringWithUTF8String:argv[1]]];
    [signer setOutputFile:output];
    [signer setOverwrite:YES];
    [signer setSigningCertStoreType:cstPFXFile];
    [signer setSigningCertStore:key];
    [signer setSigningCertStorePassword:@"secret"];
    [signer setSigningCertSubject:@"*"];
    // No authority vouches for a self-signed certificate, which the default policy refuses.
    [signer setValidationPolicy:vpNone];
    [signer sign];

    VellumarkPDFVerify* verifier = [VellumarkPDFVerify pdfverify];
    [verifier setInputFile:output];
    [verifier setValidationPolicy:vpNone];
    [verifier verify];
    for (int i = 0; i < [verifier PDFSignatureCount]; ++i) {
      const BOOL intact = [verifier PDFSignatureValidationResult:i] == svrValid;
      printf("signature %d: %s\n", i + 1, intact ? "valid" : "not valid");
      if (!intact) status = EXIT_FAILURE;
    }
  } @catch (NSException* exception) {
    fprintf(stderr, "%s\n", [[exception reason] UTF8String]);
    status = EXIT_FAILURE;
  }
  // A folder of its own making holds a private key: nothing of it stays.
  if (argc == 2) {
    remove([key UTF8String]);
    remove([output UTF8String]);
    rmdir(folder);
  }
  [pool release];
  return status;
}
