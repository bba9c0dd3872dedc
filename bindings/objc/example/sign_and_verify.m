// Signs a document with a new self-signed certificate and verifies it, with the Objective-C
// binding. The files go to a new temporary folder, so it can run again and again.
// Usage: sign_and_verify document.pdf

#import <Foundation/Foundation.h>
#import <VellumarkCertMgr.h>
#import <VellumarkPDFSign.h>
#import <VellumarkPDFVerify.h>

#include <stdlib.h>
#include <vellumark.h> /* the enumerations, such as cstPFXFile */

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  char folder[] = "/tmp/vellumark-XXXXXX";
  if (argc != 2 || !mkdtemp(folder)) {
    fprintf(stderr, "usage: %s document.pdf\n", argv[0]);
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
      printf("%s, signature %d: %s\n", [output UTF8String], i + 1,
             intact ? "valid" : "not valid");
      if (!intact) status = EXIT_FAILURE;
    }
  } @catch (NSException* exception) {
    fprintf(stderr, "%s\n", [[exception reason] UTF8String]);
    status = EXIT_FAILURE;
  }
  [pool release];
  return status;
}
