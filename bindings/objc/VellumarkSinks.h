// The event sinks of the classes, which the C interface calls. Declared for hosts that serve a
// component's sockets themselves and for the tests, which drive the host services directly.
#ifndef VELLUMARK_SINKS_H_
#define VELLUMARK_SINKS_H_

int CertMgr_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFDecrypt_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFEdit_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFEncrypt_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFExplorer_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFForm_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFSign_cSink(void* context, int event, int argc, void** argv, int* lengths);
int PDFVerify_cSink(void* context, int event, int argc, void** argv, int* lengths);

#endif  // VELLUMARK_SINKS_H_
