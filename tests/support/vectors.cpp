/*
 * Reads two formats of published test vectors through one line parser. ReadRsp hands its file to
 * Parse directly; ReadWycheproof first has Python flatten the JSON into the same "name = value"
 * lines, then repairs what the flattening changed.
 */
#include "support/vectors.h"

#include <sstream>
#include <stdexcept>

#include "core/string_util.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

using Fields = std::map<std::string, std::string>;

void AddField(std::string_view line, Fields& fields) {
  const std::string name(StringUtil::Trim(CutAtChar(line, '=')));
  fields[name] = StringUtil::Trim(line);
}

// A blank or section line ends a case, and the next field line opens one as a copy of `shared`.
// With `inherit`, "Key = 01", a blank line and "Msg = 02" give two cases, the second holding both
// fields.
std::vector<TestVector> Parse(const std::string& text, std::string_view name, bool inherit) {
  std::vector<TestVector> cases;
  Fields shared;
  bool in_case = false;
  std::istringstream lines(text);
  int number = 0;
  for (std::string raw; std::getline(lines, raw);) {
    ++number;
    const std::string_view line = StringUtil::Trim(raw);
    if (line.starts_with('#')) continue;
    if (line.empty()) {
      in_case = false;
    } else if (line.starts_with('[')) {
      in_case = false;
      shared["section"] = StringUtil::Trim(line, "[]");
      // "[Keylen = 128]" thus yields the section "Keylen = 128" and a field Keylen of "128".
      AddField(shared["section"], shared);
    } else {
      if (!in_case) cases.push_back({std::string(name) + ":" + std::to_string(number), shared});
      in_case = true;
      AddField(line, cases.back().fields);
      if (inherit) AddField(line, shared);
    }
  }
  if (cases.empty()) throw std::runtime_error("No vectors in " + std::string(name));
  return cases;
}

// Where a group and a case share a name, the case wins. Line breaks within a value travel as
// vertical tabs, since Parse would split there.
constexpr std::string_view kFlattenJson = R"(
import json, sys
def show(name, value):
    if isinstance(value, dict):
        for key, item in value.items():
            if key != "tests":
                show(f"{name}.{key}" if name else key, item)
    else:
        text = " ".join(map(str, value)) if isinstance(value, list) else str(value)
        print(name, "=", text.replace("\n", "\v"))
for group in json.load(sys.stdin)["testGroups"]:
    for case in group["tests"]:
        show("", {**group, **case})
        print()
)";

}  // namespace

const std::string& TestVector::Text(const std::string& name) const {
  const auto field = fields.find(name);
  if (field == fields.end()) throw std::runtime_error(where + " has no field " + name);
  return field->second;
}

std::string TestVector::Bytes(const std::string& name) const {
  const std::string& hex = Text(name);
  // "abc" becomes "0abc". Blanks make the length useless for counting digits, so spaced text stays
  // as it is.
  const bool odd = hex.size() % 2 == 1 && hex.find(' ') == std::string::npos;
  return FromHex(odd ? "0" + hex : hex);
}

std::vector<TestVector> ReadRsp(std::string_view name, bool inherit) {
  return Parse(ReadFile(VectorPath(name)), name, inherit);
}

std::vector<TestVector> ReadWycheproof(std::string_view name) {
  const std::string json = ReadFile(DataDir() + "/wycheproof/" + std::string(name));
  std::vector<TestVector> cases = Parse(TempDir().Python(kFlattenJson, json), name, false);
  for (TestVector& c : cases) {
    for (auto& field : c.fields) {
      for (char& letter : field.second) letter = letter == '\v' ? '\n' : letter;
    }
    // Parse counted lines of the flattened text, which nobody can look up.
    c.where = std::string(name) + " case " + c.Text("tcId");
  }
  return cases;
}

}  // namespace vellumark::test
