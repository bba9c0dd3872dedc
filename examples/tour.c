/* A tour of the C interface: makes a certificate, signs a document visibly, verifies it, catches a
 * tampered copy, and encrypts and decrypts. The files are written to the current folder. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vellumark.h>

/* Each component has its own functions, so these take its name beside the handle. */
#define CHECK(C, handle, call)                                                                  \
  do {                                                                                          \
    if (call)                                                                                   \
      Fail(#C, Vellumark_##C##_GetLastErrorCode(handle), Vellumark_##C##_GetLastError(handle)); \
  } while (0)
/* The component name is pasted into the function name, so it must be written out literally. The
   index is fixed at 0, which for a list property means its first entry. */
#define SET(C, handle, property, value, length) \
  CHECK(C, handle, Vellumark_##C##_Set(handle, property, 0, value, length))
#define SET_INT(C, handle, property, number) SET(C, handle, property, VELLUMARK_INT(number), 0)
/* The text is evaluated twice, once for its length, so it must have no side effects. */
#define SET_TEXT(C, handle, property, text) SET(C, handle, property, text, (int)strlen(text))
#define GET_INT(C, handle, property) \
  VELLUMARK_AS_INT(Vellumark_##C##_Get(handle, property, 0, NULL, NULL))
/* A 64-bit value, which Get writes where its last argument points. */
#define GET_LONG(C, handle, property, out) (void)Vellumark_##C##_Get(handle, property, 0, NULL, out)
/* Room for two arguments and the answer after them, which is dropped here. The array is local to
   the block, so each call starts with a fresh one, and the loop that runs once makes the macro a
   single statement. */
#define DO(C, handle, method, argc, first, second)                                   \
  do {                                                                               \
    void* argv[3] = {first, second, NULL};                                           \
    int lengths[3] = {0};                                                            \
    CHECK(C, handle, Vellumark_##C##_Do(handle, method, argc, argv, lengths, NULL)); \
  } while (0)

/* Never returns, and its callers rely on that: they go on to use a file or buffer without testing
   it again. Failures outside a component pass the code 0. */
static void Fail(const char* what, int code, const char* text) {
  fprintf(stderr, "%s: error %d: %s\n", what, code, text);
  exit(EXIT_FAILURE);
}

/* The three calls work on the certificate held by one component: it is created, then exported to
   the file that Sign uses, then saved to the file that Verify trusts. The parameters are not const
   because DO puts them in an array of plain pointers. */
static void MakeCertificate(char* key_file, char* password, char* certificate_file) {
  void* h = Vellumark_CertMgr_Create(NULL, NULL, NULL, 0);
  DO(CertMgr, h, VM_CERTMGR_DO_CREATE_CERTIFICATE, 2, "CN=Ada Lovelace", VELLUMARK_INT(1));
  DO(CertMgr, h, VM_CERTMGR_DO_EXPORT_CERTIFICATE, 2, key_file, password);
  DO(CertMgr, h, VM_CERTMGR_DO_SAVE_CERTIFICATE, 1, certificate_file, NULL);
  Vellumark_CertMgr_Destroy(h);
}

static void Sign(const char* input, const char* output, const char* key_file,
                 const char* password) {
  void* h = Vellumark_PDFSign_Create(NULL, NULL, NULL, 0);
  SET_TEXT(PDFSign, h, VM_SIGN_INPUT_FILE, input);
  SET_TEXT(PDFSign, h, VM_SIGN_OUTPUT_FILE, output);
  SET_INT(PDFSign, h, VM_SIGN_OVERWRITE, 1);

  /* The store type tells how the store is to be read, here as a PKCS#12 file. That file holds the
     one certificate just exported, so the subject can stay a wildcard. */
  SET_INT(PDFSign, h, VM_SIGN_SIGNING_CERT + VM_CERT_STORE_TYPE, cstPFXFile);
  SET_TEXT(PDFSign, h, VM_SIGN_SIGNING_CERT + VM_CERT_STORE, key_file);
  SET_TEXT(PDFSign, h, VM_SIGN_SIGNING_CERT + VM_CERT_STORE_PASSWORD, password);
  SET_TEXT(PDFSign, h, VM_SIGN_SIGNING_CERT + VM_CERT_SUBJECT, "*");
  /* By default a signer whom no authority vouches for is refused. */
  SET_INT(PDFSign, h, VM_SIGN_VALIDATION_POLICY, vpNone);

  SET_INT(PDFSign, h, VM_SIGN_SIGNATURE_TYPE, stAdvanced);
  SET_TEXT(PDFSign, h, VM_SIGN_REASON, "I agree to these terms");
  /* Positions and sizes are passed as texts. The widget runs from 48 to 48 + 190 = 238
     horizontally and from 36 to 36 + 70 = 106 vertically. */
  SET_TEXT(PDFSign, h, VM_SIGN_WIDGET_OFFSET_X, "48");
  SET_TEXT(PDFSign, h, VM_SIGN_WIDGET_OFFSET_Y, "36");
  SET_TEXT(PDFSign, h, VM_SIGN_WIDGET_WIDTH, "190");
  SET_TEXT(PDFSign, h, VM_SIGN_WIDGET_HEIGHT, "70");
  DO(PDFSign, h, VM_SIGN_DO_SIGN, 0, NULL, NULL);
  Vellumark_PDFSign_Destroy(h);
}

/* Gives back a buffer that the caller frees, with its length in size. No terminator is added, so
   the content must be handled by length and not as a string. */
static char* ReadFile(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  if (!file || fseek(file, 0, SEEK_END) || (*size = ftell(file)) < 0) Fail(path, 0, "cannot open");
  char* content = malloc((size_t)*size);
  rewind(file);
  /* The file is read as a single item, so a short read counts as a failure. An empty file fails
     here too, because fread answers 0 for an item of size 0. */
  if (!content || !fread(content, (size_t)*size, 1, file)) Fail(path, 0, "cannot read");
  fclose(file);
  return content;
}

/* Three questions decide whether a document can be relied on, and each has its own answer. */
static int Verify(const char* path, const char* trusted_file) {
  long size;
  char* document = ReadFile(path, &size);
  void* h = Vellumark_PDFVerify_Create(NULL, NULL, NULL, 0);
  SET(PDFVerify, h, VM_VERIFY_INPUT_DATA, document, (int)size);
  /* Trust rests on the certificate named here: the manual source is chosen, the list gets one
     entry, and the next lines fill in entry 0. */
  SET_INT(PDFVerify, h, VM_VERIFY_TRUST_SOURCES, tsManual);
  SET_INT(PDFVerify, h, VM_VERIFY_TRUSTED_CERT_COUNT, 1);
  SET_INT(PDFVerify, h, VM_VERIFY_TRUSTED_CERT + VM_CERT_STORE_TYPE, cstPEMKeyFile);
  SET_TEXT(PDFVerify, h, VM_VERIFY_TRUSTED_CERT + VM_CERT_STORE, trusted_file);
  SET_TEXT(PDFVerify, h, VM_VERIFY_TRUSTED_CERT + VM_CERT_SUBJECT, "*");
  DO(PDFVerify, h, VM_VERIFY_DO_VERIFY, 0, NULL, NULL);

  /* The base number of the signature properties, to which each field's offset is added. With the
     index fixed at 0, only the first signature is judged. */
  const int signature = VM_VERIFY_SIGNATURE;
  const int intact = GET_INT(PDFVerify, h, signature + VM_SIGNATURE_VALIDATION_RESULT) == svrValid;
  const int trusted =
      GET_INT(PDFVerify, h, signature + VM_SIGNATURE_CHAIN_VALIDATION_RESULT) == cvrValid;
  int64_t ends_at = 0;
  GET_LONG(PDFVerify, h, signature + VM_SIGNATURE_COVERAGE_ENDS_AT, &ends_at);
  /* Bytes appended after signing leave the end of the coverage short of the file size, even when
     the signed part is untouched. */
  const int whole = ends_at == size;
  printf("  %-14s intact: %-3s  signer trusted: %-3s  covers the whole file: %s\n", path,
         intact ? "yes" : "NO", trusted ? "yes" : "NO", whole ? "yes" : "NO");
  Vellumark_PDFVerify_Destroy(h);
  /* The buffer is freed only after the component that was given it is destroyed. */
  free(document);
  return intact && trusted && whole;
}

/* Raises the fee of the sample agreement. */
static void Tamper(const char* input, const char* output) {
  long size;
  char* document = ReadFile(input, &size);
  /* The bound keeps the five bytes compared inside the buffer: with a size of 10 the last start is
     5, which reads bytes 5 to 9. */
  for (long i = 0; i + 5 <= size; ++i) {
    /* Turns 1,200 into 9,200 wherever it occurs. One digit replaces another, so the length and the
       offsets in the file stay as they were and only signed content changes. The text must stand
       uncompressed in the file; without a match the copy is identical. */
    if (!memcmp(document + i, "1,200", 5)) document[i] = '9';
  }
  FILE* file = fopen(output, "wb");
  /* Closing is checked as well, since buffered bytes may be written, and fail, only then. */
  if (!file || !fwrite(document, (size_t)size, 1, file) || fclose(file))
    Fail(output, 0, "cannot write");
  free(document);
}

static void Encrypt(const char* input, const char* output, const char* password) {
  void* h = Vellumark_PDFEncrypt_Create(NULL, NULL, NULL, 0);
  SET_TEXT(PDFEncrypt, h, VM_ENCRYPT_INPUT_FILE, input);
  SET_TEXT(PDFEncrypt, h, VM_ENCRYPT_OUTPUT_FILE, output);
  SET_INT(PDFEncrypt, h, VM_ENCRYPT_OVERWRITE, 1);
  SET_TEXT(PDFEncrypt, h, VM_ENCRYPT_PASSWORD, password);
  DO(PDFEncrypt, h, VM_ENCRYPT_DO_ENCRYPT, 0, NULL, NULL);
  Vellumark_PDFEncrypt_Destroy(h);
}

static void Decrypt(const char* input, const char* output, const char* password) {
  void* h = Vellumark_PDFDecrypt_Create(NULL, NULL, NULL, 0);
  SET_TEXT(PDFDecrypt, h, VM_DECRYPT_INPUT_FILE, input);
  SET_TEXT(PDFDecrypt, h, VM_DECRYPT_OUTPUT_FILE, output);
  SET_INT(PDFDecrypt, h, VM_DECRYPT_OVERWRITE, 1);
  SET_TEXT(PDFDecrypt, h, VM_DECRYPT_PASSWORD, password);
  DO(PDFDecrypt, h, VM_DECRYPT_DO_DECRYPT, 0, NULL, NULL);
  Vellumark_PDFDecrypt_Destroy(h);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s agreement.pdf\n", argv[0]);
    return EXIT_FAILURE;
  }

  puts("Making a certificate: signer.pfx (password \"tour\") and signer.pem");
  MakeCertificate("signer.pfx", "tour", "signer.pem");

  puts("Signing: signed.pdf");
  Sign(argv[1], "signed.pdf", "signer.pfx", "tour");

  puts("Verifying it, and a copy in which the fee was raised:");
  Tamper("signed.pdf", "tampered.pdf");
  /* The signed file must pass all three questions and the altered copy must fail at least one. An
     agreement without the amount that Tamper looks for ends here as well, because its unchanged
     copy verifies. */
  if (!Verify("signed.pdf", "signer.pem") || Verify("tampered.pdf", "signer.pem"))
    Fail("PDFVerify", 0, "unexpected verdict");

  puts("Encrypting with AES-256: encrypted.pdf (password \"tour\")");
  /* Takes the original agreement and not the signed file, so this part does not depend on the
     signature. */
  Encrypt(argv[1], "encrypted.pdf", "tour");

  puts("Decrypting: decrypted.pdf");
  /* Reads the file written just above, so the password has to be the same one. */
  Decrypt("encrypted.pdf", "decrypted.pdf", "tour");
  return EXIT_SUCCESS;
}
