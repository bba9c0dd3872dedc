#pragma once

#include <string_view>

#include "core/containers.h"
#include "core/inline_string.h"
#include "core/string_list.h"

namespace vellumark {

/// Whether the host that a client connected to is named by the server's certificate: by the first
/// common name of its subject or by a dNSName or iPAddress among its alternative names. Names are
/// compared without regard to ASCII case, under the wildcard rule of RFC 6125 section 6.4.3. A
/// name or host that holds a zero byte never matches, so "bank.example\0.evil" is not the bank.
namespace HostNameMatcher {

/// The first "CN=" item of a distinguished-name text decides.
bool MatchCommonName(std::string_view subject, std::string_view host);
/// A compact alternative-name text: "dns:" and "ip:" items among others, joined by ",".
bool MatchSubjectAltNames(std::string_view alt_names, std::string_view host);
/// The alternative names as their content octets: dNSNames, and iPAddresses of four bytes.
bool MatchNameLists(const StringArray& dns_names, const StringArray& ip_addresses,
                    std::string_view host);
/// Items separated by ",", with double quotes, backslash escapes and two-digit hex escapes
/// resolved, and bytes 0 to 32 trimmed from both ends. Items keep their length: an escaped zero
/// byte stays in them.
void SplitDistinguishedName(std::string_view text, ObjectArray<ByteString>& out);
/// One certificate name against the host. "*" matches only as the whole left-most label of a name
/// of three labels or more, stands for exactly one non-empty label, and never for an address;
/// every other character is literal.
bool MatchPattern(std::string_view host, std::string_view pattern);

}  // namespace HostNameMatcher
}  // namespace vellumark
