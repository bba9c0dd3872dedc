/*
 * Turns a PKCS#11 result code into readable text. ResultText first writes a generic vendor form,
 * then looks the code up in a fixed table and writes the named form over it when a row matches.
 * Nothing is kept between calls, so a further code gets a name by a new row in the table alone.
 */
#include "certs/pkcs11/cryptoki.h"

namespace vellumark::cryptoki {
namespace {

// ResultText closes this one code with an extra bracket, so its full text is
// CKR_CANCEL(0x00000001)).
constexpr uint32_t kCancel = 0x001;

// The names lack the CKR_ prefix, which ResultText puts in front. Values must stay unique: the
// search goes on after a match, so a second row with the same value would win over the first. The
// search does not depend on the ascending order.
constexpr struct {
  uint32_t value;
  const char* name;
} kResultNames[] = {
    {0x001, "CANCEL"},
    {0x002, "HOST_MEMORY"},
    {0x003, "SLOT_ID_INVALID"},
    {0x005, "GENERAL_ERROR"},
    {0x006, "FUNCTION_FAILED"},
    {0x007, "ARGUMENTS_BAD"},
    {0x008, "NO_EVENT"},
    {0x009, "NEED_TO_CREATE_THREADS"},
    {0x00A, "CANT_LOCK"},
    {0x010, "ATTRIBUTE_READ_ONLY"},
    {0x011, "ATTRIBUTE_SENSITIVE"},
    {0x012, "ATTRIBUTE_TYPE_INVALID"},
    {0x013, "ATTRIBUTE_VALUE_INVALID"},
    {0x020, "DATA_INVALID"},
    {0x021, "DATA_LEN_RANGE"},
    {0x030, "DEVICE_ERROR"},
    {0x031, "DEVICE_MEMORY"},
    {0x032, "DEVICE_REMOVED"},
    {0x040, "ENCRYPTED_DATA_INVALID"},
    {0x041, "ENCRYPTED_DATA_LEN_RANGE"},
    {0x050, "FUNCTION_CANCELED"},
    {0x051, "FUNCTION_NOT_PARALLEL"},
    {0x054, "FUNCTION_NOT_SUPPORTED"},
    {0x060, "KEY_HANDLE_INVALID"},
    {0x062, "KEY_SIZE_RANGE"},
    {0x063, "KEY_TYPE_INCONSISTENT"},
    {0x064, "KEY_NOT_NEEDED"},
    {0x065, "KEY_CHANGED"},
    {0x066, "KEY_NEEDED"},
    {0x067, "KEY_INDIGESTIBLE"},
    {0x068, "KEY_FUNCTION_NOT_PERMITTED"},
    {0x069, "KEY_NOT_WRAPPABLE"},
    {0x06A, "KEY_UNEXTRACTABLE"},
    {0x070, "MECHANISM_INVALID"},
    {0x071, "MECHANISM_PARAM_INVALID"},
    {0x082, "OBJECT_HANDLE_INVALID"},
    {0x090, "OPERATION_ACTIVE"},
    {0x091, "OPERATION_NOT_INITIALIZED"},
    {0x0A0, "PIN_INCORRECT"},
    {0x0A1, "PIN_INVALID"},
    {0x0A2, "PIN_LEN_RANGE"},
    {0x0A3, "PIN_EXPIRED"},
    {0x0A4, "PIN_LOCKED"},
    {0x0B0, "SESSION_CLOSED"},
    {0x0B1, "SESSION_COUNT"},
    {0x0B3, "SESSION_HANDLE_INVALID"},
    {0x0B4, "SESSION_PARALLEL_NOT_SUPPORTED"},
    {0x0B5, "SESSION_READ_ONLY"},
    {0x0B6, "SESSION_EXISTS"},
    {0x0B7, "SESSION_READ_ONLY_EXISTS"},
    {0x0B8, "SESSION_READ_WRITE_SO_EXISTS"},
    {0x0C0, "SIGNATURE_INVALID"},
    {0x0C1, "SIGNATURE_LEN_RANGE"},
    {0x0D0, "TEMPLATE_INCOMPLETE"},
    {0x0D1, "TEMPLATE_INCONSISTENT"},
    {0x0E0, "TOKEN_NOT_PRESENT"},
    {0x0E1, "TOKEN_NOT_RECOGNIZED"},
    {0x0E2, "TOKEN_WRITE_PROTECTED"},
    {0x0F0, "UNWRAPPING_KEY_HANDLE_INVALID"},
    {0x0F1, "UNWRAPPING_KEY_SIZE_RANGE"},
    {0x0F2, "UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x100, "USER_ALREADY_LOGGED_IN"},
    {0x101, "USER_NOT_LOGGED_IN"},
    {0x102, "USER_PIN_NOT_INITIALIZED"},
    {0x103, "USER_TYPE_INVALID"},
    {0x104, "USER_ANOTHER_ALREADY_LOGGED_IN"},
    {0x105, "USER_TOO_MANY_TYPES"},
    {0x110, "WRAPPED_KEY_INVALID"},
    {0x112, "WRAPPED_KEY_LEN_RANGE"},
    {0x113, "WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "WRAPPING_KEY_SIZE_RANGE"},
    {0x115, "WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "RANDOM_SEED_NOT_SUPPORTED"},
    {0x121, "RANDOM_NO_RNG"},
    {0x130, "DOMAIN_PARAMS_INVALID"},
    {0x150, "BUFFER_TOO_SMALL"},
    {0x160, "SAVED_STATE_INVALID"},
    {0x170, "INFORMATION_SENSITIVE"},
    {0x180, "STATE_UNSAVEABLE"},
    {0x190, "CRYPTOKI_NOT_INITIALIZED"},
    {0x191, "CRYPTOKI_ALREADY_INITIALIZED"},
    {0x1A0, "MUTEX_BAD"},
    {0x1A1, "MUTEX_NOT_LOCKED"},
    {0x1B0, "NEW_PIN_MODE"},
    {0x1B1, "NEXT_OTP"},
    {0x200, "FUNCTION_REJECTED"},
};

}  // namespace

ByteString ResultText(Result result) {
  // A result is an unsigned long, 64 bits wide on many Unix systems, while %08X takes a 32-bit
  // argument, so the code is narrowed once for both the search and the output.
  const auto value = static_cast<uint32_t>(result);
  ByteString text;
  // This text stands when no row matches: 0x80000001 gives CKR_VENDOR_DEFINED(80000001), without
  // the 0x of the named form.
  text.Format("CKR_VENDOR_DEFINED(%08X)", value);
  for (const auto& row : kResultNames) {
    // A match replaces the fallback text: 0x150 becomes CKR_BUFFER_TOO_SMALL(0x00000150).
    if (row.value == value) text.Format("CKR_%s(0x%08X)", row.name, value);
  }
  // Hosts know this one text with a second bracket.
  if (value == kCancel) text.AppendChar(')');
  return text;
}

}  // namespace vellumark::cryptoki
