#pragma once

#include <string_view>

#include "core/string_list.h"

/// Distinguished names as text: `CN=Test Signer, O="Example, Inc.", S=Berlin`, in the order of the
/// DER, with a blank between the attributes of one RDN.
namespace vellumark {

class DerBuffer;

namespace X509Codec {

/// Values pass through EscapeZeroBytes.
Status NameDerToText(std::string_view name_der, ByteString& text);
/// Appends a Name of one RDN a pair; kDerEncode for an attribute that is no short name and no OID.
Status DnTextToDer(std::string_view text, DerBuffer& out);

/// "CN" for "2.5.4.3"; an OID without a short name comes back as it is.
std::string_view OidToShortName(std::string_view oid);
/// The reverse, in any case; an unknown name comes back trimmed and in upper case.
ByteString ShortNameToOid(std::string_view name);

/// Writes each zero byte as \00, so that no C string shows "bank.example\0.evil" as the bank.
ByteString EscapeZeroBytes(std::string_view value);
/// The content of a BMPString with one character for each byte.
ByteString Latin1ToBmp(std::string_view text);

/// The index of the subject that a host's selector picks, or -1. "" and "*" pick the first; then
/// counts an equal name, in any order and after the string preparation of RFC 4518 (case folded
/// in full, normalized), and last one that contains the selector so prepared. Empty subjects are
/// skipped.
int FindSubject(const StringArray& subjects, std::string_view selector);

}  // namespace X509Codec

namespace X509Codec {

/// The form in which names are compared: NAME=value pairs, sorted and joined by ",", with ST for S,
/// E for EMAIL and EMAILADDRESS and T for TITLE. A text that is no list of pairs is only trimmed.
ByteString NormalizeDistinguishedName(std::string_view dn);

/// Removes the next token from `cursor`: "=", ",", a quoted text with its quotes, or the text up
/// to the next separator without blanks around it. Empty at the end and at an unclosed quote.
std::string_view NextDnToken(std::string_view& cursor);

/// Two or more groups of digits with single dots between them.
bool IsDottedOid(std::string_view text);

}  // namespace X509Codec

namespace X509Codec {

/// Where RFC 4518 leaves a match undefined (a value holding a prohibited or unassigned
/// character), the answer that fails closed: chaining and a permitted subtree take only equal
/// names (kEqual); an excluded subtree and a revocation entry also take a name that is equal once
/// those characters are left out (kAlike).
enum class UndefinedMatch { kEqual, kAlike };

/// Whether two DER Names are one name as RFC 5280 section 7.1 compares them where names decide
/// trust: the same RDNs in the same order, the attributes of an RDN as a set, and each string
/// value, whatever its string type, after the string preparation of RFC 4518 (StringPreparation:
/// case folded in full, normalized, spaces at either end dropped and inner runs made one; each
/// character the tables do not know kept as it stands). A value that does not decode equals only
/// the same tag and octets. The canonical text above is for selecting by a subject text only. A
/// name that does not read equals only the same bytes.
bool NamesMatch(std::string_view a, std::string_view b,
                UndefinedMatch undefined = UndefinedMatch::kEqual);

}  // namespace X509Codec
}  // namespace vellumark
