#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The string preparation of RFC 4518 for caseIgnoreMatch, by which names that decide trust are
/// compared: the same tables serve issuer and subject chaining, CRL issuers and their entries,
/// OCSP responder names and name constraints, so that one writing of a name decides alike in each.
namespace vellumark::StringPreparation {

/// The version of the Unicode data that the tables were made from, such as "14.0.0".
std::string_view UnicodeVersion();

/// Whether that Unicode data assigns `c`: as a character, for private use or as a surrogate.
bool IsAssigned(char32_t c);

/// RFC 4518 sections 2.2 to 2.6: controls, joiners and soft hyphens mapped to nothing and the
/// separators to SPACE, case folded in full (RFC 3454 table B.2, multi-letter folds included),
/// normalized, and with insignificant spaces removed (none at either end, one for each inner run).
/// Two values are one when their prepared forms are equal; the form is the compatibility
/// decomposition, which is equal for two values exactly when their NFKC forms are. Nothing when
/// a character is prohibited (section 2.4) or unassigned in these tables, for the RFC defines no
/// preparation of it.
std::optional<std::u32string> PrepareCaseIgnore(std::u32string_view characters);

}  // namespace vellumark::StringPreparation
