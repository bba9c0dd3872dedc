#pragma once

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

/// What becomes of the characters for which RFC 4518 defines no preparation: those that section
/// 2.4 prohibits (private use, noncharacters, surrogates, U+FFFD) and those unassigned in these
/// tables, such as any assigned after their Unicode.
enum class Undefined {
  /// Kept as they stand, neither folded nor decomposed.
  kKept,
  /// Left out, as though the value did not hold them.
  kLeftOut,
};

/// RFC 4518 sections 2.2 to 2.6: controls, joiners and soft hyphens mapped to nothing and the
/// separators to SPACE, case folded in full (RFC 3454 table B.2, multi-letter folds included),
/// normalized, and with insignificant spaces removed (none at either end, one for each inner run;
/// a SPACE followed by a combining mark is no space). Two values are one when their prepared
/// forms are equal; the form is the compatibility decomposition, which is equal for two values
/// exactly when their NFKC forms are. Each character these tables know is prepared whatever the
/// others are, so case and string type count in every value.
std::u32string PrepareCaseIgnore(std::u32string_view characters,
                                 Undefined undefined = Undefined::kKept);

}  // namespace vellumark::StringPreparation
