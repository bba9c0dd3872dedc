#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// Published test vectors. A file that is missing or holds no case throws, and so does asking a
/// case for a field that it lacks.
namespace vellumark::test {

struct TestVector {
  bool Has(const std::string& name) const { return fields.contains(name); }
  const std::string& Text(const std::string& name) const;
  /// Decodes hexadecimal; an odd number of digits gets a zero in front.
  std::string Bytes(const std::string& name) const;
  int64_t Int(const std::string& name) const { return std::stoll(Text(name)); }

  /// The file and the line or case number, for SCOPED_TRACE.
  std::string where;
  std::map<std::string, std::string> fields;
};

/// Reads the NIST-style file `name` of python3-cryptography-vectors: cases of "Name = value" lines
/// with blank lines between them. A bare word such as FAIL is a field without a value. The text of
/// the last "[...]" line is the field "section", and "[Name = value]" is a field as well.
///
/// With `inherit`, a case also holds the earlier fields that it does not replace: for files that
/// give a key once, ahead of its cases.
std::vector<TestVector> ReadRsp(std::string_view name, bool inherit = false);

/// Reads a file such as "aes_gcm_test.json" of the Wycheproof folder; call REQUIRE_TEST_DATA first.
/// A case holds its own fields and those of its group. Nested names are joined with dots
/// ("publicKey.wx"), and the items of a list such as "flags" with blanks.
std::vector<TestVector> ReadWycheproof(std::string_view name);

}  // namespace vellumark::test
