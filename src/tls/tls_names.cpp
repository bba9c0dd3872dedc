/*
 * Translates between the names used in TLS settings, the numbers sent on the wire and the texts
 * shown to a host, by scanning small constant tables from front to back. The validators check a
 * comma-separated setting and keep it as text, not as a parsed form, so the functions that read
 * such a list split, trim and fold it again on each call. Nothing is remembered between calls.
 * Only the hello random depends on anything beyond its arguments and the constants: the shared
 * random source and the clock.
 */
#include "tls/tls_names.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "crypto/random/random_source.h"
#include "tls/cipher_suite.h"

namespace vellumark {

namespace {

struct AlertRow {
  int code;
  std::string_view text;
};

// Rows are found by comparing the code, so gaps in the numbering are harmless, and a code without
// a row gets the fallback text of AlertName.
constexpr AlertRow kAlerts[] = {
    {0, "CLOSE_NOTIFY"},
    {10, "UNEXPECTED_MESSAGE"},
    {20, "BAD_RECORD_MAC"},
    {21, "DECRYPTION_FAILED"},
    {22, "RECORD_OVERFLOW"},
    {30, "DECOMPRESSION_FAILURE"},
    {40, "HANDSHAKE_FAILURE"},
    {41, "NO_CERTIFICATE_RESERVED"},
    {42, "BAD_CERTIFICATE"},
    {43, "UNSUPPORTED_CERTIFICATE"},
    {44, "CERTIFICATE_REVOKED"},
    {45, "CERTIFICATE_EXPIRED"},
    {46, "CERTIFICATE_UNKNOWN"},
    {47, "ILLEGAL_PARAMETER"},
    {48, "UNKNOWN_CA"},
    {49, "ACCESS_DENIED"},
    {50, "DECODE_ERROR"},
    {51, "DECRYPT_ERROR"},
    {60, "EXPORT_RESTRICTION_RESERVED"},
    {70, "PROTOCOL_VERSION"},
    {71, "INSUFFICIENT_SECURITY"},
    {80, "INTERNAL_ERROR"},
    {86, "INAPPROPRIATE_FALLBACK"},  // RFC 7507 section 2
    {90, "USER_CANCELED"},
    {100, "NO_RENEGOTIATION"},
    {109, "MISSING_EXTENSION"},  // RFC 8446 section 6
    {110, "UNSUPPORTED_EXTENSION"},
    {116, "CERTIFICATE_REQUIRED"},
};

/// RFC 8446 section 4.2.3 code points; the RSA-PSS rows are the rsae ones.
struct SchemeRow {
  int id;
  // Empty for a scheme that has a known hash but cannot be chosen by name: 0x0201 yields "SHA1" as
  // its hash and an empty name.
  std::string_view name;
  // Empty for the Ed25519 and Ed448 rows, which name no separate hash. That differs from the null
  // that SignatureSchemeHashName returns for an id without a row.
  const char* hash;
};

constexpr SchemeRow kSchemes[] = {
    {0x0201, "", "SHA1"},
    {0x0203, "", "SHA1"},
    {0x0401, "rsa_pkcs1_sha256", "SHA256"},
    {0x0403, "ecdsa_secp256r1_sha256", "SHA256"},
    {0x0501, "rsa_pkcs1_sha384", "SHA384"},
    {0x0503, "ecdsa_secp384r1_sha384", "SHA384"},
    {0x0601, "rsa_pkcs1_sha512", "SHA512"},
    {0x0603, "ecdsa_secp521r1_sha512", "SHA512"},
    {0x0804, "rsa_pss_sha256", "SHA256"},
    {0x0805, "rsa_pss_sha384", "SHA384"},
    {0x0806, "rsa_pss_sha512", "SHA512"},
    {0x0807, "ed25519", ""},
    {0x0808, "ed448", ""},
    {0x0809, "", "SHA256"},
    {0x080A, "", "SHA384"},
    {0x080B, "", "SHA512"},
};

/// RFC 8446 section 4.2.7 and RFC 7919 code points. 0 bits: no size is reported.
struct GroupRow {
  int id;
  std::string_view name;
  int bits;
  // False keeps a row out of ParseGroupName while GroupName can still print it: id 21 has a
  // display name but is not accepted as input.
  bool parsed;
};

constexpr GroupRow kGroups[] = {
    {21, "ecdhe_secp224r1", 0, false},  {23, "ecdhe_secp256r1", 256, true},
    {24, "ecdhe_secp384r1", 384, true}, {25, "ecdhe_secp521r1", 521, true},
    {29, "ecdhe_x25519", 0, true},      {30, "ecdhe_x448", 0, true},
    {256, "ffdhe_2048", 2048, true},    {257, "ffdhe_3072", 3072, true},
    {258, "ffdhe_4096", 4096, true},    {259, "ffdhe_6144", 6144, true},
    {260, "ffdhe_8192", 8192, true},
};

/// RFC 5246 section 7.4.1.4.1 codes; 255 is this system's wildcard.
struct CodeRow {
  std::string_view name;
  int code;
};

constexpr CodeRow kHashCodes[] = {{"none", 0},   {"md5", 1},    {"sha1", 2},   {"sha224", 3},
                                  {"sha256", 4}, {"sha384", 5}, {"sha512", 6}, {"all", 255}};
constexpr CodeRow kSignatureCodes[] = {
    {"anonymous", 0}, {"rsa", 1}, {"dsa", 2}, {"ecdsa", 3}, {"all", 255}};

// Folds ASCII letters only, so the result does not depend on the locale. The size check comes
// first and lets the loop index both texts by one counter.
bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/// Cuts at every separator and keeps the trimmed, non-empty pieces.
StringList SplitTrimmed(std::string_view text, char separator) {
  StringList out;
  while (true) {
    const size_t at = text.find(separator);
    // On the last piece `at` is npos, and substr then takes the whole rest, so the piece is added
    // before the loop returns. "a, ,b" cut at ',' gives "a" and "b".
    const std::string_view piece = TrimBlanks(text.substr(0, at));
    if (!piece.empty()) out.Append(piece);
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// Trims as well as folds, because a cut at the dash can leave blanks on its inner sides: "SHA256 -
// RSA" gives "sha256" and "rsa".
ByteString Lowered(std::string_view text) {
  ByteString out(TrimBlanks(text));
  out.ToLower();
  return out;
}

// Compares exactly, so callers pass the name through Lowered first. The codes run from 0 to 255,
// which leaves -1 free to mean that there is no match.
int FindCode(std::span<const CodeRow> rows, std::string_view name) {
  for (const CodeRow& row : rows) {
    if (row.name == name) return row.code;
  }
  return -1;
}

// Leaves out the wildcard "all", which the users of this table test for separately.
constexpr std::array<std::string_view, 7> kHashNames = {"none",   "md5",    "sha1",  "sha224",
                                                        "sha256", "sha384", "sha512"};

bool IsOneOf(std::string_view word, std::span<const std::string_view> words) {
  for (std::string_view candidate : words) {
    if (candidate == word) return true;
  }
  return false;
}

}  // namespace

std::string_view AlertName(int code) {
  for (const AlertRow& row : kAlerts) {
    if (row.code == code) return row.text;
  }
  // RefusalText compares against this exact text to detect a missing row, so the two must change
  // together.
  return "UNKOWN_ALERT";
}

ByteString RefusalText(std::string_view why, int alert) {
  const std::string_view name = AlertName(alert);
  // Alert 40 ends the text with "Sent fatal alert: HANDSHAKE_FAILURE."; alert 99, which has no
  // row, ends it with "Sent fatal alert: 99."
  const ByteString sent = name == "UNKOWN_ALERT" ? Concat(alert) : ByteString(name);
  return Concat(why, " Sent fatal alert: ", sent, ".");
}

ByteString HexId(int id) {
  char text[16];
  // The mask limits the output to four digits, so "0xFFFF" and its terminator fit the buffer
  // easily. Leading zeros are not printed: 0x0401 becomes "0x401".
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id) & 0xFFFF);
  return ByteString(text);
}

int ParseSignatureSchemeName(std::string_view name, int& id) {
  for (const SchemeRow& row : kSchemes) {
    // Nameless rows are skipped explicitly; otherwise an empty name would match the first of them
    // and return 0x0201.
    if (!row.name.empty() && EqualsFolded(row.name, name)) {
      id = row.id;
      return 0;
    }
  }
  return -1;
}

// An unknown id and a nameless row both give an empty view; SignatureSchemeHashName is the one
// that tells them apart.
std::string_view SignatureSchemeName(int id) {
  for (const SchemeRow& row : kSchemes) {
    if (row.id == id) return row.name;
  }
  return {};
}

const char* SignatureSchemeHashName(int id) {
  for (const SchemeRow& row : kSchemes) {
    if (row.id == id) return row.hash;
  }
  return nullptr;
}

int ParseGroupName(std::string_view name, int& id) {
  for (const GroupRow& row : kGroups) {
    // Returns -1 with `id` untouched both for an unknown name and for a row that is listed only
    // for display.
    if (row.parsed && EqualsFolded(row.name, name)) {
      id = row.id;
      return 0;
    }
  }
  return -1;
}

void GroupName(int id, ByteString& out) {
  for (const GroupRow& row : kGroups) {
    if (row.id == id) return out.Assign(row.name);
  }
  out.Assign(Concat("Unknown group name for id: ", id));
}

int GroupKeyBits(int id, int& bits) {
  for (const GroupRow& row : kGroups) {
    // A row with 0 bits counts as not found, so x25519 (29) returns -1 and leaves `bits` as it
    // was.
    if (row.id == id && row.bits != 0) {
      bits = row.bits;
      return 0;
    }
  }
  return -1;
}

// Pairs keep the order of the list, and duplicates stay: "sha256-rsa, sha1-dsa" becomes the bytes
// 04 01 02 02.
void ParseTls12SignatureAlgorithms(std::string_view text, ByteString& out) {
  out.Clear();
  for (std::string_view item : SplitTrimmed(text, ',')) {
    const size_t dash = item.find('-');
    // An item needs exactly one dash; with none or several it adds nothing, and the items after it
    // are still read.
    if (dash == std::string_view::npos || item.find('-', dash + 1) != std::string_view::npos) {
      continue;
    }
    const int hash = FindCode(kHashCodes, Lowered(item.substr(0, dash)));
    const int signature = FindCode(kSignatureCodes, Lowered(item.substr(dash + 1)));
    if (hash < 0 || signature < 0) continue;
    // Wildcards are not expanded here: "sha256-all" is written as 04 FF, so whoever reads the
    // pairs has to know the value 255.
    out.AppendChar(static_cast<char>(hash));
    out.AppendChar(static_cast<char>(signature));
  }
}

Status ValidateTls12SignatureAlgorithms(std::string_view text, ByteString& stored,
                                        ByteString& error_text) {
  // A blank setting is valid and clears the stored text, so it is not reported as a malformed
  // item.
  if (TrimBlanks(text).empty()) {
    stored.Clear();
    return Status::Ok();
  }
  constexpr std::string_view kSignatures[] = {"rsa", "dsa", "ecdsa", "all"};
  for (std::string_view item : SplitTrimmed(TrimBlanks(text), ',')) {
    const StringList parts = SplitTrimmed(item, '-');
    bool accepted = false;
    if (parts.size() == 2) {
      const std::string_view hash = parts.GetItem(0);
      const std::string_view signature = parts.GetItem(1);
      accepted = IsOneOf(hash, kHashNames) || (hash == "all" && signature == "anonymous") ||
                 IsOneOf(signature, kSignatures);
    }
    if (!accepted) {
      error_text.Assign(Concat("Invalid TLS12SignatureAlgorithms value '", item, "'."));
      return error::kInvalidParameter;
    }
  }
  // Assigned only after every item has passed, which is what keeps the old value on failure.
  // Blanks and letter case are stored as given, since the readers trim and fold them.
  stored.Assign(text);
  return Status::Ok();
}

namespace {

// Shared by the TLS 1.3 scheme list and both group lists. The comparison with the reference is
// case-sensitive, and blank text succeeds by clearing `stored`.
int ValidateAgainst(std::string_view text, std::string_view reference, ByteString& stored) {
  if (TrimBlanks(text).empty()) {
    stored.Clear();
    return 0;
  }
  for (std::string_view item : SplitTrimmed(TrimBlanks(text), ',')) {
    // A substring test, as the setting has always had: the readers look items up by full name.
    if (reference.find(item) == std::string_view::npos) return -1;
  }
  stored.Assign(text);
  return 0;
}

}  // namespace

int ValidateTls13SignatureAlgorithms(std::string_view text, ByteString& stored) {
  return ValidateAgainst(text, kDefaultTls13SignatureAlgorithms, stored);
}

// The default list doubles as the set of permitted items, so adding or removing a default group
// also changes what users may configure.
int ValidateGroupList(std::string_view text, bool tls13, ByteString& stored) {
  return ValidateAgainst(text, tls13 ? kDefaultTls13Groups : kDefaultTls12Groups, stored);
}

bool IsSignatureAlgorithmAllowed(std::string_view list, std::string_view hash_name,
                                 std::string_view signature_name) {
  constexpr std::string_view kSignatures[] = {"anonymous", "rsa", "dsa", "ecdsa"};
  bool hash_seen = false;
  bool signature_seen = false;
  for (std::string_view item : SplitTrimmed(list, ',')) {
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos || item.find('-', dash + 1) != std::string_view::npos) {
      continue;
    }
    const ByteString hash = Lowered(item.substr(0, dash));
    const ByteString signature = Lowered(item.substr(dash + 1));
    // A listed hash counts only if it is a known name equal to `hash_name`, while "all" matches
    // whatever the certificate uses. The list is folded here but `hash_name` is not. An empty list
    // allows nothing.
    hash_seen = hash_seen || (IsOneOf(hash, kHashNames) && hash == hash_name) || hash == "all";
    signature_seen = signature_seen ||
                     (IsOneOf(signature, kSignatures) && signature == signature_name) ||
                     signature == "all";
    if (hash_seen && signature_seen) return true;
  }
  return false;
}

bool IsHostName(std::string_view text) {
  if (text.empty()) return false;
  bool hex_letter = false;
  bool dot = false;
  bool colon = false;
  for (char c : text) {
    if (c == '.') {
      dot = true;
    } else if (c == ':') {
      colon = true;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      hex_letter = true;
    } else if (c < '0' || c > '9') {
      // A character that is no digit, hex letter, dot or colon cannot belong to a numeric address,
      // so it settles the answer: "example.com" is decided at its 'x'.
      return true;
    }
  }
  return (hex_letter && !colon) || (dot && colon);
}

void FormatCipherSuiteList(const StringArray& ids, ByteString& out) {
  out.Assign("Cipher Suites:\r\n    ");
  bool first = true;
  for (std::string_view id : ids) {
    if (!first) out.Append(";\r\n    ");
    first = false;
    int value = 0;
    // Each id must consist of decimal digits alone, as nothing is checked here: "49199" becomes
    // 49199, which is suite 0xC02F. An empty id would read as 0.
    for (char c : id) value = value * 10 + (c - '0');
    ByteString name;
    FormatCipherSuiteName(value, name);
    out.Append(name);
  }
}

Status MakeHelloRandom(size_t length, ByteString& out) {
  out.Resize(length);
  VM_TRY(RandomSource::Shared().Fill(out.mutable_bytes()));
  // The time goes in after the random fill, which would otherwise overwrite it. The limit of 5
  // leaves at least one random byte behind the four of the time; shorter values stay wholly
  // random.
  if (length >= 5) {
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    out[0] = static_cast<char>(now >> 24);
    out[1] = static_cast<char>(now >> 16);
    out[2] = static_cast<char>(now >> 8);
    out[3] = static_cast<char>(now);
  }
  return Status::Ok();
}

// Removes one byte at most: 00 00 05 becomes 00 05. An empty value is left alone.
void StripLeadingZeroByte(ByteString& value) {
  if (!value.empty() && value[0] == 0) value.RemoveFirst(1);
}

// For big-endian numbers, whose value leading zeros do not change. With length 4, 01 02 becomes 00
// 00 01 02, and 00 01 02 03 04 becomes 01 02 03 04. A longer value that starts with a nonzero byte
// keeps its size, because cutting it would change the number.
void AdjustLeadingZero(ByteString& value, size_t length) {
  if (value.size() < length) {
    value.Insert(0, ByteString(length - value.size(), '\0'));
  } else if (value.size() > length) {
    StripLeadingZeroByte(value);
  }
}

}  // namespace vellumark
