#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "core/string_list.h"
#include "net/connection_settings.h"

/// The vocabulary of the TLS settings: the names by which a user chooses versions, groups and
/// signature algorithms, the tables that turn them into wire identifiers and back, the validators
/// of the settings, and small helpers of every handshake step.
namespace vellumark {

/// The text of an alert description, "UNKOWN_ALERT" for the others.
std::string_view AlertName(int code);
/// The text of a refusal for the host: why, then "Sent fatal alert: NAME." with the alert's number
/// for one that the table of names lacks.
ByteString RefusalText(std::string_view why, int alert);
/// A 16-bit code point (a suite, a scheme) as the texts of refusals name it: "0xC02F".
ByteString HexId(int id);

/// -1 (all bits), `id` untouched, for a name not in the table. Case folded.
int ParseSignatureSchemeName(std::string_view name, int& id);
/// Empty for an id without a name.
std::string_view SignatureSchemeName(int id);
/// Null for an id not in the table.
const char* SignatureSchemeHashName(int id);

int ParseGroupName(std::string_view name, int& id);
/// "Unknown group name for id: <id>" for the others.
void GroupName(int id, ByteString& out);
/// -1 for the curves without a size and ids not in the table.
int GroupKeyBits(int id, int& bits);

/// "TLS12SignatureAlgorithms" as (hash, signature) byte pairs; unknown items are skipped.
void ParseTls12SignatureAlgorithms(std::string_view text, ByteString& out);
/// 202 and the error text for a malformed item; `stored` keeps its value on failure.
Status ValidateTls12SignatureAlgorithms(std::string_view text, ByteString& stored,
                                        ByteString& error_text);
/// -1 for an item not in the reference list; `stored` keeps its value on failure.
int ValidateTls13SignatureAlgorithms(std::string_view text, ByteString& stored);
int ValidateGroupList(std::string_view text, bool tls13, ByteString& stored);
/// Whether a certificate signed with the hash and signature (lower-case names) passes the list.
bool IsSignatureAlgorithmAllowed(std::string_view list, std::string_view hash_name,
                                 std::string_view signature_name);
/// True for a DNS name, false for an address literal or an empty text.
bool IsHostName(std::string_view text);
/// "Cipher Suites:" and the display name of every id.
void FormatCipherSuiteList(const StringArray& ids, ByteString& out);

/// `length` random bytes; from 5 on, the first four are the Unix time, big-endian (RFC 5246
/// section 7.4.1.2). Hello randoms and session ids only: IVs come wholly from RandomSource.
Status MakeHelloRandom(size_t length, ByteString& out);
void StripLeadingZeroByte(ByteString& value);
/// Pads a shorter value with leading zeros; drops one leading zero byte of a longer one.
void AdjustLeadingZero(ByteString& value, size_t length);

}  // namespace vellumark
