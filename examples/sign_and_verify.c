/* Signs a document with a new self-signed certificate and verifies it, printing every verdict. The
 * key and the signed document go to the folder given, or else to a new temporary folder that is
 * removed at the end, so it can run again and again.
 * Usage: sign_and_verify document.pdf [folder] */

#define _POSIX_C_SOURCE 200809L
/* Feature macros such as this one and the one above work only ahead of the first system header.
   This one makes off_t, and with it st_size, 64 bits wide on systems where it would be 32. */
#define _FILE_OFFSET_BITS 64
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vellumark.h>

/* Expands to two arguments, the text and its length without the terminator. The text is evaluated
   twice, so it must have no side effects. */
#define TEXT(text) text, (int)strlen(text)

/* Hands the flag back so that a caller can report and leave in one condition. The error text is
   fetched from the component in the argument list, so the check has to come before the component
   is destroyed. */
static int Check(int failed, const char* what, const char* error) {
  if (failed) fprintf(stderr, "%s: %s\n", what, error);
  return failed;
}

/* Guards the table lookup: with a count of 5, the values 0 to 4 give a name, while -1 or 5 gives
   the fallback text. */
static const char* Name(const char* const* names, int count, int value) {
  return value >= 0 && value < count ? names[value] : "(a value this example does not know)";
}

/* The three components share nothing but files: the first writes the key that the second signs
   with, and the third reads the signed document. A failure returns at once and leaves the files to
   the caller to remove. */
static int SignAndVerify(const char* document, const char* key, const char* signed_file) {
  /* A self-signed certificate with its key, in a PKCS#12 file. */
  void* mgr = Vellumark_CertMgr_Create(NULL, NULL, NULL, 0);
  void* args[3] = {"CN=Example Signer", VELLUMARK_INT(1)};
  int lengths[3] = {0};
  int failed = Vellumark_CertMgr_Do(mgr, VM_CERTMGR_DO_CREATE_CERTIFICATE, 2, args, lengths, NULL);
  args[0] = (void*)key, args[1] = "secret";
  /* The export is skipped when the creation failed, so the error text reported below is still that
     of the first failure. */
  failed =
      failed || Vellumark_CertMgr_Do(mgr, VM_CERTMGR_DO_EXPORT_CERTIFICATE, 2, args, lengths, NULL);
  if (Check(failed, "CertMgr", Vellumark_CertMgr_GetLastError(mgr))) return EXIT_FAILURE;
  Vellumark_CertMgr_Destroy(mgr);

  void* sign = Vellumark_PDFSign_Create(NULL, NULL, NULL, 0);
  /* The chain stops at the first setting that is refused, so the last error belongs to that step,
     and signing runs only when every setting was accepted. */
  failed =
      Vellumark_PDFSign_Set(sign, VM_SIGN_INPUT_FILE, 0, TEXT(document)) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_OUTPUT_FILE, 0, TEXT(signed_file)) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_OVERWRITE, 0, VELLUMARK_INT(1), 0) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_SIGNING_CERT + VM_CERT_STORE_TYPE, 0,
                            VELLUMARK_INT(cstPFXFile), 0) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_SIGNING_CERT + VM_CERT_STORE, 0, TEXT(key)) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_SIGNING_CERT + VM_CERT_STORE_PASSWORD, 0,
                            TEXT("secret")) ||
      Vellumark_PDFSign_Set(sign, VM_SIGN_SIGNING_CERT + VM_CERT_SUBJECT, 0, TEXT("*")) ||
      /* No authority vouches for a self-signed certificate, which the default policy refuses. */
      Vellumark_PDFSign_Set(sign, VM_SIGN_VALIDATION_POLICY, 0, VELLUMARK_INT(vpNone), 0) ||
      Vellumark_PDFSign_Do(sign, VM_SIGN_DO_SIGN, 0, args, lengths, NULL);
  if (Check(failed, "PDFSign", Vellumark_PDFSign_GetLastError(sign))) return EXIT_FAILURE;
  Vellumark_PDFSign_Destroy(sign);

  void* verify = Vellumark_PDFVerify_Create(NULL, NULL, NULL, 0);
  failed = Vellumark_PDFVerify_Set(verify, VM_VERIFY_INPUT_FILE, 0, TEXT(signed_file)) ||
           Vellumark_PDFVerify_Do(verify, VM_VERIFY_DO_VERIFY, 0, args, lengths, NULL);
  if (Check(failed, "PDFVerify", Vellumark_PDFVerify_GetLastError(verify))) return EXIT_FAILURE;
  /* The result number is the index into this table and the next, so the order of the texts
     matters. An added text also needs the count of 5 raised in the calls of Name below. */
  static const char* const kSignature[] = {"unknown", "valid", "corrupted", "signer not found",
                                           "failure"};
  static const char* const kChain[] = {"unknown", "valid", "valid but untrusted", "invalid",
                                       "can't be established"};
  const int count =
      VELLUMARK_AS_INT(Vellumark_PDFVerify_Get(verify, VM_VERIFY_SIGNATURE_COUNT, 0, NULL, NULL));
  /* Offsets and sizes take 64 bits: a document may be larger than 2 GiB. */
  struct stat file;
  /* When the size can't be read, -1 stands in, which equals no real offset, so no signature is
     then said to cover the whole file. */
  const int64_t size = stat(signed_file, &file) == 0 ? (int64_t)file.st_size : -1;
  for (int i = 0; i < count; ++i) {
    const int signature = VELLUMARK_AS_INT(Vellumark_PDFVerify_Get(
        verify, VM_VERIFY_SIGNATURE + VM_SIGNATURE_VALIDATION_RESULT, i, NULL, NULL));
    const int chain = VELLUMARK_AS_INT(Vellumark_PDFVerify_Get(
        verify, VM_VERIFY_SIGNATURE + VM_SIGNATURE_CHAIN_VALIDATION_RESULT, i, NULL, NULL));
    /* The offset is written through the last argument, not returned, since it needs 64 bits. */
    int64_t ends_at = 0;
    Vellumark_PDFVerify_Get(verify, VM_VERIFY_SIGNATURE + VM_SIGNATURE_COVERAGE_ENDS_AT, i, NULL,
                            &ends_at);
    /* In a file of 5000 bytes, a signature whose coverage ends at 4200 leaves 800 bytes that were
       added after it, and is reported as covering the file up to a later change. */
    printf("signature %d: %s; its signer's chain: %s; it covers %s\n", i + 1,
           Name(kSignature, 5, signature), Name(kChain, 5, chain),
           ends_at == size ? "the whole file" : "the file up to a later change");
  }
  Vellumark_PDFVerify_Destroy(verify);
  /* Success means that every step ran. The verdicts are only printed and do not change the exit
     status. */
  return EXIT_SUCCESS;
}

int main(int argc, char** argv) {
  /* The two paths have room to spare over the folder: at most 4095 characters plus the longer
     suffix of 11 and the terminator make 4107, which fits in 4200. */
  char folder[4096], key[4200], signed_file[4200];
  const char* temp = getenv("TMPDIR");
  if (argc == 3) {
    snprintf(folder, sizeof folder, "%s", argv[2]);
  } else {
    /* mkdtemp needs the six X at the end and replaces them in place, so the folder holds the real
       name afterwards. An unset or empty TMPDIR falls back to /tmp. */
    snprintf(folder, sizeof folder, "%s/vellumark-XXXXXX", temp && *temp ? temp : "/tmp");
  }
  /* The argument count is tested first, so a folder is made only when a document is given without
     one. */
  if (argc < 2 || argc > 3 || (argc == 2 && !mkdtemp(folder))) {
    fprintf(stderr, "usage: %s document.pdf [folder]\n", argv[0]);
    return EXIT_FAILURE;
  }
  snprintf(key, sizeof key, "%s/signer.pfx", folder);
  snprintf(signed_file, sizeof signed_file, "%s/signed.pdf", folder);
  const int status = SignAndVerify(argv[1], key, signed_file);
  /* Only a folder made here is removed; one named by the user keeps both files. The files go first
     because rmdir takes only an empty folder. This runs after a failure too, since the status was
     kept rather than returned. */
  if (argc == 2) {
    remove(key);
    remove(signed_file);
    rmdir(folder);
  }
  return status;
}
