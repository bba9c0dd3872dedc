/* Vellumark: signs, verifies, encrypts and decrypts PDF documents, and manages certificates.
 *
 * Each component is a handle with numbered properties, methods and events, reached through the same
 * fourteen functions. A result is 0 or an error code, which GetLastError explains. Texts are UTF-8.
 * A handle serves one thread at a time; separate handles are independent.
 *
 * In the lists below a property is marked with the kind of its value, and "r" when it can only be
 * read:
 *   int     Get returns the number as the pointer; Set takes it as the pointer. Also for switches
 *           (0 or 1) and enumerations.
 *   text    a NUL-terminated text. What Get returns belongs to the handle and is valid until the
 *           next call on it.
 *   bytes   a pointer, with the length in the `length` argument.
 *   long    Get writes it to `*value`.
 *   stream  Set only: VELLUMARK_NO_STREAM or VELLUMARK_CALLBACK_STREAM.
 * Properties that come in groups are numbered as the base of the group plus a field, for example
 * VM_SIGN_SIGNING_CERT + VM_CERT_STORE. Those of a list take an index below its count.
 *
 * A method takes `argc` arguments in `argv`, which must have one more slot for the result.
 */
#ifndef VELLUMARK_H_
#define VELLUMARK_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELLUMARK_API __attribute__((visibility("default")))

/* Receives events and stream requests, on the thread and inside the call that causes them. An
 * argument marked "in/out" is read back from its slot. A result other than 0 is kept as the event
 * error and does not stop the work; from a stream request it fails the operation. */
typedef int (*VellumarkEventCallback)(void* context, int event, int argc, void** argv,
                                      int* lengths);

/* clang-format off */
#define VELLUMARK_DECLARE_COMPONENT(C)                                                             \
  /* These two do nothing. */                                                                      \
  VELLUMARK_API int Vellumark_##C##_StaticInit(void);                                              \
  VELLUMARK_API int Vellumark_##C##_StaticDestroy(void);                                           \
  /* The callback may be null. Returns null when memory runs out. */                               \
  VELLUMARK_API void* Vellumark_##C##_Create(VellumarkEventCallback callback, void* context,       \
                                             const char* reserved, int flags);                     \
  VELLUMARK_API int Vellumark_##C##_Destroy(void* handle);                                         \
  VELLUMARK_API int Vellumark_##C##_CheckIndex(void* handle, int property, int index);             \
  /* GetLastErrorCode tells an empty value from a failure. `length` and `value` may be null. */    \
  VELLUMARK_API void* Vellumark_##C##_Get(void* handle, int property, int index, int* length,      \
                                          int64_t* value);                                         \
  VELLUMARK_API int Vellumark_##C##_Set(void* handle, int property, int index, const void* value,  \
                                        int length);                                               \
  VELLUMARK_API int Vellumark_##C##_Do(void* handle, int method, int argc, void** argv,            \
                                       int* lengths, int64_t* reserved);                           \
  VELLUMARK_API const char* Vellumark_##C##_GetLastError(void* handle);                            \
  VELLUMARK_API int Vellumark_##C##_GetLastErrorCode(void* handle);                                \
  VELLUMARK_API int Vellumark_##C##_SetLastErrorAndCode(void* handle, int code, const char* text); \
  /* What a failing event handler left. The handler may word it itself. */                         \
  VELLUMARK_API const char* Vellumark_##C##_GetEventError(void* handle);                           \
  VELLUMARK_API int Vellumark_##C##_GetEventErrorCode(void* handle);                               \
  VELLUMARK_API int Vellumark_##C##_SetEventErrorAndCode(void* handle, int code, const char* text)
/* clang-format on */

VELLUMARK_DECLARE_COMPONENT(PDFSign);
VELLUMARK_DECLARE_COMPONENT(PDFVerify);
VELLUMARK_DECLARE_COMPONENT(PDFEncrypt);
VELLUMARK_DECLARE_COMPONENT(PDFDecrypt);
VELLUMARK_DECLARE_COMPONENT(PDFForm);
VELLUMARK_DECLARE_COMPONENT(PDFExplorer);
VELLUMARK_DECLARE_COMPONENT(PDFEdit);
VELLUMARK_DECLARE_COMPONENT(CertMgr);

/* Reads or answers an in/out text argument of an event; `op` is a VM_EVTSTR value. */
VELLUMARK_API void* Vellumark_EvtStr(void* record, int op, const char* text, int flag);

/* Drives a stream object of the library; `op` is a VM_STREAM value. */
typedef struct VellumarkStreamArguments {
  void* pointer; /* the buffer, or the int64_t offset of a seek */
  int count;     /* its length, or the origin of a seek */
} VellumarkStreamArguments;
VELLUMARK_API int Vellumark_Stream(void* stream, int op, void* arguments, void* result);

VELLUMARK_API extern const double VellumarkVersionNumber;
VELLUMARK_API extern const char VellumarkVersionString[];

/* An int as the value of Set or as an argument, and back. */
#define VELLUMARK_INT(number) ((void*)(intptr_t)(number))
#define VELLUMARK_AS_INT(pointer) ((int)(intptr_t)(pointer))

#define VELLUMARK_NO_STREAM VELLUMARK_INT(0)
#define VELLUMARK_CALLBACK_STREAM VELLUMARK_INT(1)
/* The id of the callback stream of a list property. That of a method is the method's number. */
#define VELLUMARK_STREAM_ID(property, index) (0x40000000 | (index) << 16 | (property))

/* ---- What all components share ---- */

enum {
  VM_VERSION = 0,     /* text r */
  VM_CODE_PAGE = 8000 /* int r: the CodePage setting */
};

/* Methods by which a host offers to wait for sockets in its own run loop. Once offered (and only
   with a callback), every socket of the component, those of its downloads included, asks to be
   watched and waits through the services below; the host reports a ready socket by 2002. */
enum {
  VM_HOST_WITHDRAW_WATCHING = 2000,
  VM_HOST_OFFER_WATCHING = 2001,
  VM_HOST_SOCKET_READY = 2002 /* (int socket) */
};

/* Callback numbers of the services that the host then gives. */
enum {
  VM_SERVICE_RUN_ONCE = 2000,        /* run the loop once; argv[0]: the most milliseconds to wait */
  VM_SERVICE_WATCH_SOCKET = 2001,    /* (int socket, int mask, in/out watch) */
  VM_SERVICE_STOP_WATCHING = 2002,   /* (watch) */
  VM_SERVICE_PLATFORM_REQUEST = 2004 /* (int request, texts, their lengths) */
};

/* Callback numbers of a callback stream. argv[0] points to the int id of the stream. */
enum {
  VM_STREAM_READ = 500, /* into argv[1]; lengths[1] is the room, and then the count, 0 at the end */
  VM_STREAM_WRITE = 501, /* from argv[1]; lengths[1] is the count, and then what was taken */
  VM_STREAM_SEEK = 502,  /* *(int64_t*)argv[1] is the offset, and then the new position;
                          *(int*)argv[2] is 0 for the start, 1 for here, 2 for the end */
  VM_STREAM_CLOSE = 504,
  VM_STREAM_IS_SEEKABLE = 505,    /* Vellumark_Stream only */
  VM_STREAM_SIZE = 506,           /* store it in *(int64_t*)argv[1] */
  VM_STREAM_LAST_ERROR = 508,     /* Vellumark_Stream only */
  VM_STREAM_LAST_ERROR_CODE = 509 /* Vellumark_Stream only */
};

enum {
  VM_EVTSTR_GET = 0,
  VM_EVTSTR_SET = 1,     /* the text stays the host's */
  VM_EVTSTR_SET_COPY = 2 /* the record keeps a copy */
};

/* The fields of a certificate. To load one, set its store type, store and password, and last its
 * subject; or set only its encoded form. */
enum VellumarkCertFields {
  VM_CERT_EFFECTIVE_DATE,        /* text r: such as 05-Mar-2024 14:07:09, in UTC */
  VM_CERT_EXPIRATION_DATE,       /* text r: likewise */
  VM_CERT_EXTENDED_KEY_USAGE,    /* text r: OIDs */
  VM_CERT_FINGERPRINT,           /* text r: the SSH fingerprint of the key, with MD5 */
  VM_CERT_FINGERPRINT_SHA1,      /* text r: with SHA-1 */
  VM_CERT_FINGERPRINT_SHA256,    /* text r: with SHA-256 */
  VM_CERT_ISSUER,                /* text r */
  VM_CERT_PRIVATE_KEY,           /* text r: unencrypted PKCS#8 PEM */
  VM_CERT_PRIVATE_KEY_AVAILABLE, /* int r */
  VM_CERT_PRIVATE_KEY_CONTAINER, /* text r: always empty */
  VM_CERT_PUBLIC_KEY,            /* text r: PEM */
  VM_CERT_PUBLIC_KEY_ALGORITHM,  /* text r */
  VM_CERT_PUBLIC_KEY_LENGTH,     /* int r: in bits */
  VM_CERT_SERIAL_NUMBER,         /* text r: hexadecimal */
  VM_CERT_SIGNATURE_ALGORITHM,   /* text r: how the issuer signed */
  VM_CERT_STORE,                 /* bytes: a file name or the content, as the type says */
  VM_CERT_STORE_PASSWORD,        /* text: the password, or a token's PIN */
  VM_CERT_STORE_TYPE,            /* int: VellumarkCertStoreTypes */
  VM_CERT_SUBJECT_ALT_NAMES,     /* text r */
  VM_CERT_THUMBPRINT_MD5,        /* text r: the digest of the certificate */
  VM_CERT_THUMBPRINT_SHA1,       /* text r */
  VM_CERT_THUMBPRINT_SHA256,     /* text r */
  VM_CERT_USAGE,                 /* text r: the key usage in words */
  VM_CERT_USAGE_FLAGS,           /* int r: its first octet, 0x80 being digital signature */
  VM_CERT_VERSION,               /* text r: V1, V2 or V3 */
  VM_CERT_SUBJECT,               /* text: setting it opens the store and selects; * is the first */
  VM_CERT_ENCODED                /* bytes: reads as PEM; may be set in any format */
};

/* The fields of an attachment. */
enum VellumarkAttachmentFields {
  VM_ATTACHMENT_CONTENT_TYPE,      /* text: a MIME type */
  VM_ATTACHMENT_CREATION_DATE,     /* text */
  VM_ATTACHMENT_DATA,              /* bytes: the content to embed, or what saveAttachment read */
  VM_ATTACHMENT_DESCRIPTION,       /* text */
  VM_ATTACHMENT_FILE_NAME,         /* text: the file to embed, for a new attachment */
  VM_ATTACHMENT_INPUT_STREAM,      /* stream: the content to embed */
  VM_ATTACHMENT_MODIFICATION_DATE, /* text */
  VM_ATTACHMENT_NAME,              /* text: its file name in the document */
  VM_ATTACHMENT_OUTPUT_STREAM,     /* stream: where saveAttachment writes */
  VM_ATTACHMENT_SIZE               /* long r */
};

/* The fields of a signature or an empty signature field of the document. */
enum VellumarkSignatureFields {
  VM_SIGNATURE_AUTHOR_NAME,              /* text r: as the signer claims it */
  VM_SIGNATURE_CHAIN_VALIDATION_DETAILS, /* int r: VellumarkChainValidationDetails */
  VM_SIGNATURE_CHAIN_VALIDATION_RESULT,  /* int r: VellumarkChainValidationResults */
  VM_SIGNATURE_CLAIMED_SIGNING_TIME,     /* text r: such as 20240305140709Z */
  VM_SIGNATURE_COVERAGE_ENDS_AT,         /* long r: not signed past this offset */
  VM_SIGNATURE_HASH_ALGORITHM,           /* text r */
  VM_SIGNATURE_PROFILE,                  /* int r: VellumarkSignatureProfiles */
  VM_SIGNATURE_REASON,                   /* text r */
  VM_SIGNATURE_TYPE,                     /* int r: VellumarkSignatureTypes */
  VM_SIGNATURE_SIGNER_CERT_INDEX,        /* int r: among the document's certificates, or -1 */
  VM_SIGNATURE_TIMESTAMP_CERT_INDEX,     /* int r: likewise, for the time-stamp authority */
  VM_SIGNATURE_TIMESTAMPED,              /* int r */
  VM_SIGNATURE_VALIDATED_SIGNING_TIME,   /* text r: the time of a valid time-stamp */
  VM_SIGNATURE_VALIDATION_RESULT,        /* int r: VellumarkSignatureValidationResults */
  VM_SIGNATURE_WIDGET_HEIGHT,            /* text r: in points */
  VM_SIGNATURE_WIDGET_OFFSET_X,          /* text r: the left edge */
  VM_SIGNATURE_WIDGET_OFFSET_Y,          /* text r: the bottom edge */
  VM_SIGNATURE_WIDGET_PAGES,             /* text r: counted from 0 */
  VM_SIGNATURE_WIDGET_WIDTH              /* text r */
};

/* The fields of the firewall and the proxy through which downloads go. */
enum VellumarkFirewallFields {
  VM_FIREWALL_AUTO_DETECT, /* int */
  VM_FIREWALL_TYPE,        /* int: VellumarkFirewallTypes */
  VM_FIREWALL_HOST,        /* text */
  VM_FIREWALL_PASSWORD,    /* text */
  VM_FIREWALL_PORT,        /* int */
  VM_FIREWALL_USER         /* text */
};
enum VellumarkProxyFields {
  VM_PROXY_AUTH_SCHEME, /* int: VellumarkProxyAuthSchemes */
  VM_PROXY_AUTO_DETECT, /* int */
  VM_PROXY_PASSWORD,    /* text */
  VM_PROXY_PORT,        /* int: 80 at first */
  VM_PROXY_SERVER,      /* text */
  VM_PROXY_SSL,         /* int: VellumarkProxySSLTypes */
  VM_PROXY_USER         /* text */
};

/* ---- PDFSign ---- */

enum {
  VM_SIGN_ATTACHMENT_COUNT = 1,       /* int: setting it resizes the list */
  VM_SIGN_ATTACHMENT = 2,             /* list of VM_ATTACHMENT fields */
  VM_SIGN_BLOCKED_CERT_COUNT = 12,    /* int */
  VM_SIGN_BLOCKED_CERT = 13,          /* list of VM_CERT fields: never trusted */
  VM_SIGN_DECRYPTION_CERT = 40,       /* VM_CERT fields: opens a document encrypted for it */
  VM_SIGN_DOCUMENT_CERT_COUNT = 67,   /* int r */
  VM_SIGN_DOCUMENT_CERT = 68,         /* list of VM_CERT fields, r: found in the document */
  VM_SIGN_FIREWALL = 95,              /* VM_FIREWALL fields */
  VM_SIGN_INPUT_DATA = 101,           /* bytes: the input, when there is no stream or file */
  VM_SIGN_INPUT_FILE = 102,           /* text: the input, when there is no stream */
  VM_SIGN_KNOWN_CERT_COUNT = 103,     /* int */
  VM_SIGN_KNOWN_CERT = 104,           /* list of VM_CERT fields: help to build chains */
  VM_SIGN_OFFLINE_MODE = 131,         /* int: download nothing */
  VM_SIGN_OUTPUT_DATA = 132,          /* bytes r: the output, when there is no stream or file */
  VM_SIGN_OUTPUT_FILE = 133,          /* text: may be the input file */
  VM_SIGN_OVERWRITE = 134,            /* int: whether the output file may exist */
  VM_SIGN_PASSWORD = 135,             /* text: opens an encrypted input */
  VM_SIGN_PROXY = 136,                /* VM_PROXY fields */
  VM_SIGN_REVOCATION_CHECK = 143,     /* int: VellumarkRevocationChecks */
  VM_SIGN_AUTHOR_NAME = 144,          /* text: of the new signature, as are the next five */
  VM_SIGN_CLAIMED_SIGNING_TIME = 145, /* text: empty for the present time */
  VM_SIGN_SIGNATURE_FIELD = 146,      /* int: the index of an empty field to fill, or -1 */
  VM_SIGN_HASH_ALGORITHM = 147,       /* text: SHA256 at first */
  VM_SIGN_SIGNATURE_PROFILE = 148,    /* int: VellumarkSignatureProfiles */
  VM_SIGN_REASON = 149,               /* text */
  VM_SIGN_SIGNATURE_COUNT = 150,      /* int r */
  VM_SIGN_SIGNATURE = 151,            /* list of VM_SIGNATURE fields */
  VM_SIGN_SIGNATURE_TYPE = 170,       /* int: VellumarkSignatureTypes, of the new signature */
  VM_SIGN_WIDGET_HEIGHT = 171,        /* text: in points, 70 at first */
  VM_SIGN_WIDGET_OFFSET_X = 172,      /* text: from the left edge, or from the anchor */
  VM_SIGN_WIDGET_OFFSET_Y = 173,      /* text: from the bottom edge, or from the anchor */
  VM_SIGN_WIDGET_PAGES = 174,         /* text: such as 0,2 or first, last, all */
  VM_SIGN_WIDGET_WIDTH = 175,         /* text: in points, 70 at first */
  VM_SIGN_SIGNING_CERT = 176,         /* VM_CERT fields: with the private key */
  VM_SIGN_TIMESTAMP_SERVER = 203,     /* text: the URL of an RFC 3161 authority */
  VM_SIGN_TRUSTED_CERT_COUNT = 204,   /* int */
  VM_SIGN_TRUSTED_CERT = 205,         /* list of VM_CERT fields: trust anchors */
  VM_SIGN_TRUSTED_LISTS = 232,        /* text: URLs or files; %EUTL% is the EU's list */
  VM_SIGN_TRUST_SOURCES = 233,        /* int: VellumarkTrustSources */
  VM_SIGN_VALIDATION_FLAGS = 234,     /* int: 1 checks the CA flags of an anchor too */
  VM_SIGN_VALIDATION_POLICY = 235,    /* int: VellumarkValidationPolicies */
  VM_SIGN_VALIDATION_TIME = 236       /* text: the moment at which chains are judged */
};

/* A method that needs the document opens, saves and closes it unless the host has it open. */
enum {
  VM_SIGN_DO_ADD_ATTACHMENT = 2,  /* (text file name, text description) */
  VM_SIGN_DO_ADD_TIMESTAMP,       /* adds a document time-stamp */
  VM_SIGN_DO_CLOSE,               /* saves the changes and closes */
  VM_SIGN_DO_CONFIG,              /* (text Name or Name=value) -> text */
  VM_SIGN_DO_ENCRYPTED,           /* -> int */
  VM_SIGN_DO_GET_PAGE_PROPERTY,   /* (int page, text name) -> text */
  VM_SIGN_DO_GET_WIDGET_PROPERTY, /* (int signature, text name) -> text */
  VM_SIGN_DO_INTERRUPT,           /* stops the running method, from one of its events */
  VM_SIGN_DO_OPEN,                /* opens the input until close */
  VM_SIGN_DO_REMOVE_ATTACHMENT,   /* (int index) */
  VM_SIGN_DO_RESET,               /* back to the defaults */
  VM_SIGN_DO_SAVE_ATTACHMENT,     /* (int index, text file name or empty) */
  VM_SIGN_DO_SET_INPUT_STREAM,    /* (stream) */
  VM_SIGN_DO_SET_OUTPUT_STREAM,   /* (stream) */
  VM_SIGN_DO_SET_WIDGET_PROPERTY, /* (text name, text value) */
  VM_SIGN_DO_SIGN,                /* adds a signature, or an empty field */
  VM_SIGN_DO_SIGNED,              /* -> int */
  VM_SIGN_DO_UPDATE               /* adds long-term validation data */
};

/* The events of PDFSign and PDFVerify. */
enum {
  /* (bytes certificate, text subject, text issuer, text time, in/out result, in/out details) */
  VM_EVENT_CHAIN_CERT = 1,
  VM_EVENT_DOCUMENT_INFO, /* (int pages, int signatures): the document is open */
  VM_EVENT_ERROR,         /* (int code, text description) */
  VM_EVENT_LOG,           /* (int level, text message, text type) */
  VM_EVENT_PASSWORD,      /* (int available, in/out cancel): set the password, or cancel */
  /* (text issuer, text serial number, text key identifier, int available, in/out cancel): set the
   * decryption certificate, or cancel */
  VM_EVENT_RECIPIENT_INFO,
  VM_EVENT_SIGNATURE_INFO,      /* (int index, in/out validate signature, in/out validate chain) */
  VM_EVENT_SIGNATURE_PROCESSED, /* (int index, int result, int chain result, int chain details) */
  /* (bytes certificate, text subject, text issuer, text status, in/out accept) */
  VM_EVENT_SSL_SERVER_AUTHENTICATION,
  VM_EVENT_SSL_STATUS /* (text message) */
};

/* ---- PDFVerify: a member named as one of PDFSign means the same ---- */

enum {
  VM_VERIFY_ATTACHMENT_COUNT = 1,
  VM_VERIFY_ATTACHMENT = 2,
  VM_VERIFY_BLOCKED_CERT_COUNT = 12,
  VM_VERIFY_BLOCKED_CERT = 13,
  VM_VERIFY_DECRYPTION_CERT = 40,
  VM_VERIFY_DOCUMENT_CERT_COUNT = 67,
  VM_VERIFY_DOCUMENT_CERT = 68,
  VM_VERIFY_FIREWALL = 95,
  VM_VERIFY_INPUT_DATA = 101,
  VM_VERIFY_INPUT_FILE = 102,
  VM_VERIFY_KNOWN_CERT_COUNT = 103,
  VM_VERIFY_KNOWN_CERT = 104,
  VM_VERIFY_OFFLINE_MODE = 131,
  VM_VERIFY_OUTPUT_DATA = 132,
  VM_VERIFY_OUTPUT_FILE = 133,
  VM_VERIFY_OVERWRITE = 134,
  VM_VERIFY_PASSWORD = 135,
  VM_VERIFY_PROXY = 136,
  VM_VERIFY_REVOCATION_CHECK = 143,
  VM_VERIFY_SIGNATURE_COUNT = 144,
  VM_VERIFY_SIGNATURE = 145,
  VM_VERIFY_TRUSTED_CERT_COUNT = 164,
  VM_VERIFY_TRUSTED_CERT = 165,
  VM_VERIFY_TRUSTED_LISTS = 192,
  VM_VERIFY_TRUST_SOURCES = 193,
  VM_VERIFY_VALIDATION_FLAGS = 194,
  VM_VERIFY_VALIDATION_POLICY = 195,
  VM_VERIFY_VALIDATION_TIME = 196
};

enum {
  VM_VERIFY_DO_CLOSE = 2,
  VM_VERIFY_DO_CONFIG,
  VM_VERIFY_DO_ENCRYPTED,
  VM_VERIFY_DO_GET_PAGE_PROPERTY,
  VM_VERIFY_DO_GET_SIGNED_VERSION, /* (int signature): outputs the revision that it signed */
  VM_VERIFY_DO_INTERRUPT,
  VM_VERIFY_DO_OPEN,
  VM_VERIFY_DO_RESET,
  VM_VERIFY_DO_SAVE_ATTACHMENT,
  VM_VERIFY_DO_SET_INPUT_STREAM,
  VM_VERIFY_DO_SET_OUTPUT_STREAM,
  VM_VERIFY_DO_SIGNED,
  VM_VERIFY_DO_UNSIGN, /* (int signature, int VellumarkUnsignKinds) */
  VM_VERIFY_DO_VERIFY  /* 0 also for bad signatures: the verdicts are in the VM_SIGNATURE fields */
};

/* ---- PDFEncrypt and PDFDecrypt ---- */

enum {
  VM_ENCRYPT_ALGORITHM = 1,         /* text: AES256 (at first), AES128 or RC4 */
  VM_ENCRYPT_ENCRYPTION_CERT = 2,   /* VM_CERT fields: the recipient, in place of a password */
  VM_ENCRYPT_ENCRYPT_METADATA = 29, /* int: 1 at first */
  VM_ENCRYPT_INPUT_DATA = 30,
  VM_ENCRYPT_INPUT_FILE = 31,
  VM_ENCRYPT_OUTPUT_DATA = 32,
  VM_ENCRYPT_OUTPUT_FILE = 33,
  VM_ENCRYPT_OVERWRITE = 34,
  VM_ENCRYPT_PASSWORD = 35, /* text: the user password; the owner's is the OwnerPassword setting */
  VM_ENCRYPT_PERMISSIONS = 36 /* int: VellumarkPermissions */
};

enum {
  VM_ENCRYPT_DO_CLOSE = 2,
  VM_ENCRYPT_DO_CONFIG,
  VM_ENCRYPT_DO_ENCRYPT, /* encrypts the document when it is saved */
  VM_ENCRYPT_DO_ENCRYPTED,
  VM_ENCRYPT_DO_OPEN,
  VM_ENCRYPT_DO_RESET,
  VM_ENCRYPT_DO_SET_INPUT_STREAM,
  VM_ENCRYPT_DO_SET_OUTPUT_STREAM
};

enum {
  VM_DECRYPT_DECRYPTION_CERT = 1,
  VM_DECRYPT_INPUT_DATA = 28,
  VM_DECRYPT_INPUT_FILE = 29,
  VM_DECRYPT_OUTPUT_DATA = 30,
  VM_DECRYPT_OUTPUT_FILE = 31,
  VM_DECRYPT_OVERWRITE = 32,
  VM_DECRYPT_PASSWORD = 33
};

enum {
  VM_DECRYPT_DO_CLOSE = 2,
  VM_DECRYPT_DO_CONFIG,
  VM_DECRYPT_DO_DECRYPT, /* removes the encryption, and with it all signatures */
  VM_DECRYPT_DO_ENCRYPTED,
  VM_DECRYPT_DO_OPEN,
  VM_DECRYPT_DO_RESET,
  VM_DECRYPT_DO_SET_INPUT_STREAM,
  VM_DECRYPT_DO_SET_OUTPUT_STREAM
};

/* The events of both, with the arguments of the VM_EVENT of the same name. */
enum {
  VM_CRYPT_EVENT_ERROR = 1,
  VM_CRYPT_EVENT_LOG,
  VM_CRYPT_EVENT_PASSWORD,
  VM_CRYPT_EVENT_RECIPIENT_INFO
};

/* ---- PDFForm ---- */

/* The fields of the open document's form are a list, in the order of the form's tree; each field
 * property takes an index below VM_FORM_FIELD_COUNT. The widgets of a field that are kids without
 * names of their own are not listed: the field shows its value in each, and its page and box are
 * those of the first. The buttons of a radio group are listed, each named by its on state. Changes
 * reach the document when it is closed with its changes kept. A reset switches the EnforcePDFA
 * setting on: set it off for plain PDF. */
enum {
  VM_FORM_DECRYPTION_CERT = 1, /* VM_CERT fields: opens a document encrypted for it */
  VM_FORM_FIELD_COUNT = 28,    /* int r */
  VM_FORM_FIELD_ACTION = 29,   /* text: the JavaScript of a push button; refused under PDF/A */
  VM_FORM_FIELD_ALT_NAME = 30, /* text: TU */
  VM_FORM_FIELD_CAPTION = 31,  /* text: of a push button */
  VM_FORM_FIELD_DEFAULT_VALUE = 32,
  VM_FORM_FIELD_NAME = 33,      /* text: the partial name; of a radio button, its on state */
  VM_FORM_FIELD_TYPE = 34,      /* int r: VellumarkFieldTypes */
  VM_FORM_FIELD_FULL_NAME = 35, /* text r: the names from the top, joined by points */
  VM_FORM_FIELD_HEIGHT = 36,    /* text: a number */
  VM_FORM_FIELD_MAX_LEN = 37,   /* int: of a text box */
  VM_FORM_FIELD_OFFSET_X = 38,  /* text: a number */
  VM_FORM_FIELD_OFFSET_Y = 39,  /* text: a number */
  VM_FORM_FIELD_OPTIONS = 40,   /* text: lines joined by CR LF, as the OptionsFormat setting says */
  VM_FORM_FIELD_PAGE_INDEX = 41, /* int r: -1 without a widget */
  VM_FORM_FIELD_TERMINAL = 42,   /* int r: whether no field lies below it */
  VM_FORM_FIELD_VALUE = 43,      /* text: check boxes and radio buttons true or false; a radio
                                    group the on state of its chosen button */
  VM_FORM_FIELD_VISIBLE = 44,    /* int */
  VM_FORM_FIELD_WIDTH = 45,      /* text: a number */
  VM_FORM_FONT_COLOR = 46,       /* text r: #RRGGBB of the current text style, which setFont sets */
  VM_FORM_FONT_NAME = 47,        /* text r */
  VM_FORM_FONT_SIZE = 48,        /* text r */
  VM_FORM_FONT_STYLE = 49,       /* text r */
  VM_FORM_INPUT_DATA = 50,
  VM_FORM_INPUT_FILE = 51,
  VM_FORM_OUTPUT_DATA = 52, /* bytes r */
  VM_FORM_OUTPUT_FILE = 53,
  VM_FORM_OVERWRITE = 54,
  VM_FORM_PASSWORD = 55,            /* text: opens an encrypted input */
  VM_FORM_POSITION_PAGE_INDEX = 56, /* int r: where the next field goes; setPage and setPosition */
  VM_FORM_POSITION_X = 57,          /* text r */
  VM_FORM_POSITION_Y = 58           /* text r */
};

typedef enum VellumarkFieldTypes {
  ftNone,
  ftPushButton,
  ftCheckBox,
  ftRadioGroup,
  ftRadioButton,
  ftTextBox,
  ftListBox,
  ftComboBox,
  ftSignature
} VellumarkFieldTypes;

/* The add methods place a new field at the current position, which then moves right past it, and
 * answer its index. */
enum {
  VM_FORM_DO_ADD_BITMAP = 2, /* (text format, bytes data, int width, int height, text scale x,
                                text scale y): JPEG, or "jpeg2000", or "custom" samples; "gray" or
                                "cmyk" else RGB; the current position is its top-left corner */
  VM_FORM_DO_ADD_BUTTON,     /* (text name, text caption) -> int */
  VM_FORM_DO_ADD_CAPTION,    /* (text caption): a line of page text */
  VM_FORM_DO_ADD_CHECK_BOX,  /* (text name, int checked) -> int */
  VM_FORM_DO_ADD_COMBO_BOX,  /* (text name, text options, text value) -> int; options as for
                                VM_FORM_FIELD_OPTIONS */
  VM_FORM_DO_ADD_DRAWING,    /* (text format, bytes operators, text scale x, text scale y): no q and
                                Q around them */
  VM_FORM_DO_ADD_LIST_BOX,   /* (text name, text options, text value) -> int */
  VM_FORM_DO_ADD_NEW_PAGE,   /* (int index): an empty page before it, or at the end */
  VM_FORM_DO_ADD_RADIO_BUTTON, /* (text group, text name, int is default) -> int; makes the group */
  VM_FORM_DO_ADD_TEXT_BOX,     /* (text name, text value, int password) -> int */
  VM_FORM_DO_CLOSE = 12,
  VM_FORM_DO_CONFIG,
  VM_FORM_DO_CREATE_NEW,
  VM_FORM_DO_ENCRYPTED,
  VM_FORM_DO_FIND_FIELD,         /* (text name) -> int: the first field of that partial name, case
                                    counting, or -1 */
  VM_FORM_DO_FLATTEN,            /* draws every field but the signatures into its pages and
                                    removes them */
  VM_FORM_DO_GET_FIELD_PROPERTY, /* (int field, text name) -> text: ReadOnly, Required, NoExport,
                                    Password, MultiLine, MultiSelect, UnisonSelect, IncludeEdit,
                                    Sort, NoToggleToOff, Flags, Annotation and a flag of the
                                    widget (Invisible, Hidden, Print, NoZoom, NoRotate, NoView,
                                    ReadOnly, Locked, ToggleNoView, LockedContents), AnnotationFlags
                                  */
  VM_FORM_DO_GET_PAGE_PROPERTY,  /* (int page, text name) -> text */
  VM_FORM_DO_OPEN,
  VM_FORM_DO_REMOVE_FIELD,         /* (int field): with the widgets below it */
  VM_FORM_DO_REMOVE_FIELD_BY_NAME, /* (text name): every field of that partial name */
  VM_FORM_DO_RESET,
  VM_FORM_DO_SET_FIELD_PROPERTY, /* (int field, text name, text value): True or a number */
  VM_FORM_DO_SET_FONT,           /* (text name, text size, text style, text colour #RRGGBB) */
  VM_FORM_DO_SET_INPUT_STREAM,   /* 26 */
  VM_FORM_DO_SET_OUTPUT_STREAM,
  VM_FORM_DO_SET_PAGE,    /* (int index): -1 is the last page */
  VM_FORM_DO_SET_POSITION /* (text x, text y): numbers or expressions of the page */
};

/* The events, with the arguments of the VM_EVENT of the same name. */
enum {
  VM_FORM_EVENT_DOCUMENT_INFO = 1,
  VM_FORM_EVENT_ERROR,
  VM_FORM_EVENT_LOG,
  VM_FORM_EVENT_PASSWORD,
  VM_FORM_EVENT_RECIPIENT_INFO
};

/* ---- PDFExplorer ---- */

/* The fields of an object node, at the base of a list: VM_EXPLORER_ROOT_OBJECT or
 * VM_EXPLORER_SELECTED_OBJECT, by index. */
typedef enum VellumarkObjectFields {
  VM_OBJECT_CONTAINER = 0,     /* int r: an array, a dictionary or a stream */
  VM_OBJECT_DISPOSITION = 1,   /* int r: 0 direct, 1 a reference in a container, 2 in the file */
  VM_OBJECT_ELEMENT_COUNT = 2, /* int r */
  VM_OBJECT_GEN_NUMBER = 3,    /* int r: of a reference, else 0 */
  VM_OBJECT_KEYS = 4,          /* text r: keys or indexes, joined by CR LF */
  VM_OBJECT_OBJECT_NUMBER = 5, /* int r: of a reference, else 0 */
  VM_OBJECT_OBJECT_TYPE = 6,   /* int r: VellumarkObjectTypes */
  VM_OBJECT_OFFSET = 7,        /* long r: where the last save wrote it */
  VM_OBJECT_PATH = 8,          /* text r */
  VM_OBJECT_SIZE = 9,          /* long r */
  VM_OBJECT_VALUE = 10         /* text: written into the object at the next select or save;
                                  strings by the StringEncoding setting, "hex:" and digits */
} VellumarkObjectFields;

typedef enum VellumarkObjectTypes {
  otNone,
  otName,
  otString,
  otReal,
  otInteger,
  otBoolean,
  otArray,
  otDictionary,
  otStream,
  otOpaque /* a token written as it is given */
} VellumarkObjectTypes;

/* A path names objects from the trailer: /Root/Pages/Kids[0], Kids[last()], Kids[last()-1];
 * "12 0 obj/Type" starts at an indirect object; "." and ".." step; "*" at the end lists every
 * entry or item, and alone every indirect object and the trailer. */
enum {
  VM_EXPLORER_INPUT_DATA = 1,
  VM_EXPLORER_INPUT_FILE = 2,
  VM_EXPLORER_OUTPUT_DATA = 3, /* bytes r */
  VM_EXPLORER_OUTPUT_FILE = 4,
  VM_EXPLORER_OVERWRITE = 5,
  VM_EXPLORER_ROOT_OBJECT_COUNT = 6,      /* int r: the entries of the trailer */
  VM_EXPLORER_ROOT_OBJECT = 7,            /* VM_OBJECT fields, by index */
  VM_EXPLORER_SELECTED_OBJECT_COUNT = 18, /* int r: what select found */
  VM_EXPLORER_SELECTED_OBJECT = 19        /* VM_OBJECT fields, by index */
};

enum {
  VM_EXPLORER_DO_ADD_CONTAINER = 2, /* (text base path, text name, int dictionary, int indirect)
                                       -> text path; each add answers the new object's path */
  VM_EXPLORER_DO_ADD_OBJECT,    /* (text base path, int VellumarkObjectTypes, text name, text value,
                                   int indirect) */
  VM_EXPLORER_DO_ADD_OPAQUE,    /* (text base path, text name, text value) */
  VM_EXPLORER_DO_ADD_PRIMITIVE, /* (text base path, text name, text value): true, /Name, 12 or a
                                   string */
  VM_EXPLORER_DO_ADD_REFERENCE, /* (text base path, text name, text path of an indirect value) */
  VM_EXPLORER_DO_ADD_STREAM,    /* (text base path, text name, bytes data): always indirect */
  VM_EXPLORER_DO_CLOSE,
  VM_EXPLORER_DO_CONFIG,
  VM_EXPLORER_DO_CREATE_NEW,
  VM_EXPLORER_DO_GET_OBJECT_DATA = 11, /* (text path) -> bytes: of a string, or decoded stream */
  VM_EXPLORER_DO_OPEN = 13,
  VM_EXPLORER_DO_REMOVE_OBJECT, /* (text path) */
  VM_EXPLORER_DO_RESET,
  VM_EXPLORER_DO_SELECT, /* (text path, int clear the selection first) */
  VM_EXPLORER_DO_SET_INPUT_STREAM,
  VM_EXPLORER_DO_SET_OBJECT_DATA, /* (text path, bytes data): a stream that had a filter is
                                     compressed again */
  VM_EXPLORER_DO_SET_OUTPUT_STREAM = 20
};

enum { VM_EXPLORER_EVENT_ERROR = 1, VM_EXPLORER_EVENT_LOG };

/* ---- PDFEdit ---- */

/* Pages of the open document: insert, remove and copy them between documents, and read and replace
 * their text. A page goes from one PDFEdit to another as a handle: read
 * VM_EDIT_SELECTED_PAGE_HANDLE after selectPage in the first, set it as VM_EDIT_NEW_PAGE_HANDLE of
 * the second (as a pointer to the 64-bit value), and each insertPage or appendPage copies it. Only
 * a handle of a live selection is taken, and a copy is refused once the first document has closed.
 * A reset switches the EnforcePDFA setting on: set it off for plain PDF. */
enum {
  VM_EDIT_ATTACHMENT_COUNT = 1, /* int: setting it resizes the list */
  VM_EDIT_ATTACHMENT = 2,       /* list of VM_ATTACHMENT fields */
  VM_EDIT_DECRYPTION_CERT = 12, /* VM_CERT fields: opens a document encrypted for it */
  VM_EDIT_FONT_COLOR = 39,      /* text r: #RRGGBB */
  VM_EDIT_FONT_NAME = 40,       /* text r */
  VM_EDIT_FONT_SIZE = 41,       /* text r */
  VM_EDIT_FONT_STYLE = 42,      /* text r */
  VM_EDIT_INPUT_DATA = 43,
  VM_EDIT_INPUT_FILE = 44,
  VM_EDIT_MEDIA_COUNT = 45,         /* int: the images of the pages, with LoadMedia on; lowering it
                                       takes the last ones off the pages when saving */
  VM_EDIT_MEDIA_CONTENT_TYPE = 46,  /* text r, by index: "JPEG", "JPEG2000", "Mask",
                                       "MaskInverted", "Custom" or empty */
  VM_EDIT_MEDIA_DATA = 47,          /* bytes, by index: what saveMedia without a file took */
  VM_EDIT_MEDIA_HEIGHT = 48,        /* int r, by index */
  VM_EDIT_MEDIA_INPUT_STREAM = 49,  /* stream, by index: a JPEG file that an entry added by raising
                                       VM_EDIT_MEDIA_COUNT shows, placed when saving */
  VM_EDIT_MEDIA_OUTPUT_STREAM = 50, /* stream, by index: where saveMedia without a file writes */
  VM_EDIT_MEDIA_SIZE = 51,          /* long r, by index */
  VM_EDIT_MEDIA_WIDTH = 52,         /* int r, by index */
  VM_EDIT_NEW_PAGE_HANDLE = 53,     /* long: 0 for none */
  VM_EDIT_NEW_PAGE_HEIGHT = 54,     /* text r: empty without a new page */
  VM_EDIT_NEW_PAGE_ROTATE = 55,     /* int r */
  VM_EDIT_NEW_PAGE_WIDTH = 56,      /* text r */
  VM_EDIT_OUTPUT_DATA = 57,         /* bytes r */
  VM_EDIT_OUTPUT_FILE = 58,
  VM_EDIT_OVERWRITE = 59,
  VM_EDIT_PASSWORD = 60,
  VM_EDIT_POSITION_PAGE_INDEX = 61,  /* int r */
  VM_EDIT_POSITION_X = 62,           /* text r */
  VM_EDIT_POSITION_Y = 63,           /* text r */
  VM_EDIT_SELECTED_PAGE_HANDLE = 64, /* long r: 0 for none */
  VM_EDIT_SELECTED_PAGE_HEIGHT = 65, /* text r: empty without a selection */
  VM_EDIT_SELECTED_PAGE_ROTATE = 66, /* int r */
  VM_EDIT_SELECTED_PAGE_WIDTH = 67   /* text r */
};

enum {
  VM_EDIT_DO_ADD_ATTACHMENT = 2, /* (text file name, text description) */
  VM_EDIT_DO_ADD_BITMAP = 3,     /* (text format, bytes data, int width, int height): "JPEG",
                                    "JPEG2000" or "Custom" raw samples; with "Gray" or "CMYK" */
  VM_EDIT_DO_ADD_DRAWING = 4,    /* (text format, bytes content operators) */
  VM_EDIT_DO_ADD_TEXT_BLOCK = 5, /* (text): one line at the position, in the current font */
  VM_EDIT_DO_APPEND_PAGE = 6,    /* a new page, or a copy of the new page, after the last */
  VM_EDIT_DO_CLOSE = 7,
  VM_EDIT_DO_CONFIG = 8,
  VM_EDIT_DO_CONVERT = 9, /* (text "UncompressedPDF" or "CompressedPDF") */
  VM_EDIT_DO_CREATE_NEW = 10,
  VM_EDIT_DO_ENCRYPTED = 11,
  VM_EDIT_DO_GET_DOCUMENT_PROPERTY = 12, /* (text name) -> text: "xmp", "xmp[dc:title[x-default]]"
                                            or "xmpstream" (hex) */
  VM_EDIT_DO_GET_DOCUMENT_TEXT = 13,     /* -> text */
  VM_EDIT_DO_GET_PAGE_PROPERTY = 14,     /* (int page, text name) -> text */
  VM_EDIT_DO_GET_PAGE_TEXT = 15,         /* (int page) -> text: empty outside the pages */
  VM_EDIT_DO_INSERT_PAGE = 16,           /* (int page): before it; past the last appends */
  VM_EDIT_DO_OPEN = 17,
  VM_EDIT_DO_REMOVE_ATTACHMENT = 18,     /* (int index) */
  VM_EDIT_DO_REMOVE_PAGE = 19,           /* (int page) */
  VM_EDIT_DO_REMOVE_PAGES = 20,          /* (int page, int count) */
  VM_EDIT_DO_REPLACE_DOCUMENT_TEXT = 21, /* (text pattern, text value) -> int count */
  VM_EDIT_DO_REPLACE_PAGE_TEXT = 22,     /* (int page, text pattern, text value) -> int count */
  VM_EDIT_DO_RESET = 23,
  VM_EDIT_DO_SAVE_ATTACHMENT = 24, /* (int index, text file name or empty) */
  VM_EDIT_DO_SAVE_MEDIA = 25,  /* (int image, text file): without a file, into VM_EDIT_MEDIA_DATA */
  VM_EDIT_DO_SELECT_PAGE = 26, /* (int page): -1 is no page */
  VM_EDIT_DO_SET_ALIGNMENT = 27,         /* (int horizontal, int vertical): 0 left, top; 1 centre;
                                            2 right, bottom */
  VM_EDIT_DO_SET_DOCUMENT_PROPERTY = 28, /* (text name, text value): "<null>" removes */
  VM_EDIT_DO_SET_FONT = 29,              /* (text name, text size, text style, text color) */
  VM_EDIT_DO_SET_INPUT_STREAM = 30,
  VM_EDIT_DO_SET_OUTPUT_STREAM = 31,
  VM_EDIT_DO_SET_POSITION = 32, /* (int page or -2 for the selected one, text x, text y) */
  VM_EDIT_DO_SET_TRANSFORM = 33 /* (text x, text y, text scale x, text scale y, text rotation,
                                   text skew a, text skew b): angles in degrees */
};

/* DocumentInfo: (int pages), without the signatures. ReplaceText: (int page, int entry, int offset,
 * text pattern, event string substitute, int skip): the host may answer another substitute through
 * Vellumark_EvtStr, or skip the occurrence. The others as the VM_EVENT of the same name. */
enum {
  VM_EDIT_EVENT_DOCUMENT_INFO = 1,
  VM_EDIT_EVENT_ERROR,
  VM_EDIT_EVENT_LOG,
  VM_EDIT_EVENT_PASSWORD,
  VM_EDIT_EVENT_RECIPIENT_INFO,
  VM_EDIT_EVENT_REPLACE_TEXT
};

/* ---- CertMgr ---- */

enum {
  VM_CERTMGR_CERT = 1,                /* VM_CERT fields: the current certificate */
  VM_CERTMGR_EXTENSION_COUNT = 28,    /* int r */
  VM_CERTMGR_EXTENSION_CRITICAL = 29, /* int r, by index */
  VM_CERTMGR_EXTENSION_OID = 30,      /* text r, by index */
  VM_CERTMGR_EXTENSION_VALUE = 31,    /* bytes r, by index: DER */
  VM_CERTMGR_EXPORTED_CERT = 32,      /* bytes r: the last export without a file name */
  VM_CERTMGR_EXPORT_FORMAT = 33,      /* text: PFX (at first), PEM, PKCS8, P7B, JWK, OpenSSH... */
  VM_CERTMGR_EXPORT_PRIVATE_KEY = 34  /* int: 1 at first */
};

/* The methods marked 306 give that code: "This feature is not available on this platform." */
enum {
  VM_CERTMGR_DO_CHECK_CRL = 2,           /* fails when the certificate is revoked */
  VM_CERTMGR_DO_CHECK_OCSP,              /* likewise */
  VM_CERTMGR_DO_CONFIG,                  /* (text Name or Name=value) -> text */
  VM_CERTMGR_DO_CREATE_CERTIFICATE,      /* (text subject, int serial number): self-signed */
  VM_CERTMGR_DO_CREATE_KEY,              /* (text name): read it from the CreatedKey setting */
  VM_CERTMGR_DO_DELETE_CERTIFICATE,      /* 306 */
  VM_CERTMGR_DO_DELETE_KEY,              /* 306 */
  VM_CERTMGR_DO_EXPORT_CERTIFICATE,      /* (text file name or empty, text password) */
  VM_CERTMGR_DO_GENERATE_CSR,            /* 306 */
  VM_CERTMGR_DO_IMPORT_CERTIFICATE,      /* 306 */
  VM_CERTMGR_DO_IMPORT_SIGNED_CSR,       /* 306 */
  VM_CERTMGR_DO_ISSUE_CERTIFICATE,       /* as createCertificate */
  VM_CERTMGR_DO_LIST_CERTIFICATE_STORES, /* 306 */
  VM_CERTMGR_DO_LIST_KEYS,               /* 306 */
  VM_CERTMGR_DO_LIST_MACHINE_STORES,     /* 306 */
  VM_CERTMGR_DO_LIST_STORE_CERTIFICATES, /* -> text, and a CertList event for each */
  VM_CERTMGR_DO_READ_CERTIFICATE,        /* (text file name) */
  VM_CERTMGR_DO_READ_CSR,                /* 306 */
  VM_CERTMGR_DO_RESET,                   /* back to the defaults */
  VM_CERTMGR_DO_SAVE_CERTIFICATE,        /* (text file name): without the private key */
  VM_CERTMGR_DO_SHOW_CERTIFICATE_CHAIN,  /* -> text, and a CertChain event for each */
  VM_CERTMGR_DO_SIGN_CSR                 /* 306 */
};

enum {
  /* (bytes certificate, text subject, text issuer, text serial number, int status, int info) */
  VM_CERTMGR_EVENT_CERT_CHAIN = 1,
  /* (bytes certificate, text subject, text issuer, text serial number, int has private key) */
  VM_CERTMGR_EVENT_CERT_LIST,
  VM_CERTMGR_EVENT_ERROR,     /* (int code, text description) */
  VM_CERTMGR_EVENT_KEY_LIST,  /* (text container, int type, text algorithm, int bits) */
  VM_CERTMGR_EVENT_LOG,       /* (int level, text message, text type) */
  VM_CERTMGR_EVENT_STORE_LIST /* (text store) */
};

/* ---- Enumerations ---- */

/* For a File type the store is a file name, for the others the content. */
typedef enum VellumarkCertStoreTypes {
  cstUser,    /* there is no system store: content of any kind */
  cstMachine, /* likewise */
  cstPFXFile, /* PKCS#12 */
  cstPFXBlob,
  cstJKSFile, /* not supported */
  cstJKSBlob,
  cstPEMKeyFile, /* PEM certificates and keys, or one DER certificate */
  cstPEMKeyBlob,
  cstPublicKeyFile,
  cstPublicKeyBlob,
  cstSSHPublicKeyBlob, /* lines as in authorized_keys */
  cstP7BFile,          /* PKCS#7 certificates */
  cstP7BBlob,
  cstSSHPublicKeyFile,
  cstPPKFile, /* PuTTY */
  cstPPKBlob,
  cstXMLFile, /* XML Signature key values */
  cstXMLBlob,
  cstJWKFile, /* JSON Web Key */
  cstJWKBlob,
  cstSecurityKey, /* the text that CertMgr lists for a key on a token */
  cstBCFKSFile,   /* not supported */
  cstBCFKSBlob,
  cstPKCS11,   /* the path of a PKCS#11 module for CertMgr; elsewhere as cstSecurityKey */
  cstAuto = 99 /* a file if one has that name, else content, of any kind */
} VellumarkCertStoreTypes;

typedef enum VellumarkSignatureTypes {
  stLegacy,    /* adbe.pkcs7.detached */
  stAdvanced,  /* ETSI.CAdES.detached (PAdES) */
  stDTS,       /* a document time-stamp */
  stEmptyField /* a field for a later signature */
} VellumarkSignatureTypes;

/* The PAdES baseline levels of ETSI EN 319 142-1. */
typedef enum VellumarkSignatureProfiles {
  pfNone,
  pfBaselineB,
  pfBaselineT,  /* time-stamped */
  pfBaselineLT, /* with long-term validation data */
  pfBaselineLTA /* and a document time-stamp over that */
} VellumarkSignatureProfiles;

typedef enum VellumarkSignatureValidationResults {
  svrUnknown,        /* not checked */
  svrValid,          /* the signed revision is intact; nothing is said of later ones, or of trust */
  svrCorrupted,      /* the bytes or the signature were altered */
  svrSignerNotFound, /* the signer's certificate is missing */
  svrFailure         /* the check could not be made */
} VellumarkSignatureValidationResults;

typedef enum VellumarkChainValidationResults {
  cvrUnknown,           /* not checked */
  cvrValid,             /* leads to a trust anchor */
  cvrValidButUntrusted, /* does not: anybody may have made it */
  cvrInvalid,           /* expired, revoked, blocked or not allowed */
  cvrCantBeEstablished  /* revocation data is missing */
} VellumarkChainValidationResults;

/* Bits: why a chain is not valid. */
typedef enum VellumarkChainValidationDetails {
  VM_CHAIN_REVOKED = 1,
  VM_CHAIN_EXPIRED = 2, /* or not yet valid */
  VM_CHAIN_UNKNOWN_CA = 4,
  VM_CHAIN_POLICY_VIOLATED = 8, /* a certificate is not fit for its role */
  VM_CHAIN_REVOCATION_CHECK_FAILED = 16,
  VM_CHAIN_BLOCKED = 32,
  VM_CHAIN_FAILURE = 64
} VellumarkChainValidationDetails;

/* What stays of a signature that is removed. */
typedef enum VellumarkUnsignKinds {
  VM_UNSIGN_FULL,           /* nothing */
  VM_UNSIGN_KEEP_FIELD,     /* its widget, without an appearance */
  VM_UNSIGN_KEEP_APPEARANCE /* its widget as it looks */
} VellumarkUnsignKinds;

typedef enum VellumarkValidationPolicies {
  vpNone,             /* chains are not judged */
  vpFull,             /* trust and revocation; the default */
  vpFullNoTrust,      /* an untrusted root is accepted */
  vpFullNoRevocation, /* revocation is not checked */
  vpBestEffort        /* as vpFull */
} VellumarkValidationPolicies;

/* The trusted certificates count under each of these. */
typedef enum VellumarkTrustSources {
  tsManual,              /* nothing else */
  tsLocal,               /* the system's CA bundle */
  tsTrustedLists,        /* the trusted lists */
  tsLocalAndTrustedLists /* both; the default */
} VellumarkTrustSources;

/* Which of a certificate's revocation endpoints must answer. */
typedef enum VellumarkRevocationChecks {
  rcAllCRL,
  rcAllOCSP,
  rcAllCRLAndOCSP,
  rcAnyCRL,
  rcAnyOCSP,
  rcAnyCRLOrOCSP, /* a CRL, or failing that OCSP */
  rcAnyOCSPOrCRL  /* OCSP, or failing that a CRL; the default */
} VellumarkRevocationChecks;

/* Bits. A reader is asked to obey them; the library reports them and enforces none. */
typedef enum VellumarkPermissions {
  VM_PERMIT_ANNOTATING = 1,
  VM_PERMIT_ASSEMBLING = 2,
  VM_PERMIT_EXTRACTING = 4,
  VM_PERMIT_ACCESSIBILITY = 8,
  VM_PERMIT_FILLING_FORMS = 16,
  VM_PERMIT_HIGH_QUALITY_PRINTING = 32,
  VM_PERMIT_PRINTING = 64,
  VM_PERMIT_MODIFYING = 128,
  VM_PERMIT_ALL = 255
} VellumarkPermissions;

typedef enum VellumarkFirewallTypes {
  fwNone,
  fwTunnel, /* HTTP CONNECT */
  fwSOCKS4,
  fwSOCKS5,
  fwSOCKS4A = 10
} VellumarkFirewallTypes;

typedef enum VellumarkProxyAuthSchemes {
  authBasic,
  authDigest,
  authProprietary,
  authNone,
  authNtlm,
  authNegotiate
} VellumarkProxyAuthSchemes;

/* When the connection to the proxy uses TLS. */
typedef enum VellumarkProxySSLTypes {
  psAutomatic,
  psAlways,
  psNever,
  psTunnel
} VellumarkProxySSLTypes;

#ifdef __cplusplus
}

/* C++20 frowns on the sum of two different enumerations, which a base plus a field is. */
constexpr int operator+(int base, VellumarkCertFields field) { return base + +field; }
constexpr int operator+(int base, VellumarkAttachmentFields field) { return base + +field; }
constexpr int operator+(int base, VellumarkSignatureFields field) { return base + +field; }
constexpr int operator+(int base, VellumarkFirewallFields field) { return base + +field; }
constexpr int operator+(int base, VellumarkProxyFields field) { return base + +field; }
constexpr int operator+(int base, VellumarkObjectFields field) { return base + +field; }
#endif

#endif /* VELLUMARK_H_ */
