// Replaces one value of a PDF file: by an extreme one, by one of another type, or by another from
// the same file, which ties references into loops.

#include <algorithm>
#include <string_view>
#include <vector>

#include "mutator.h"

namespace vellumark {
namespace {

constexpr std::string_view kOddValues[] = {"0",
                                           "-1",
                                           "255",
                                           "65536",
                                           "2147483647",
                                           "-2147483648",
                                           "9223372036854775807",
                                           "1.5",
                                           "null",
                                           "true",
                                           "[]",
                                           "[0]",
                                           "[[]]",
                                           "<<>>",
                                           "()",
                                           "<FEFF00>",
                                           "/",
                                           "1 0 R",
                                           "99999999999999999999999999999999999999999.9"};

/// The names, numbers and references outside streams and strings.
std::vector<std::string_view> ListValues(std::string_view pdf) {
  std::vector<std::string_view> values;
  for (size_t at = 0; at < pdf.size();) {
    const char c = pdf[at];
    size_t end = at + 1;
    if (c == '/' || (c >= '0' && c <= '9')) {
      end = std::min(pdf.find_first_of(" \r\n/<>[]()", end), pdf.size());
      if (pdf.substr(end).starts_with(" 0 R")) end += 4;
      values.push_back(pdf.substr(at, end - at));
    } else if (c == '(') {
      end = pdf.find(')', end);
    } else if (c == 's' && pdf.substr(at).starts_with("stream")) {
      end = pdf.find("endobj", end);
    } else if (c == 'x' && pdf.substr(at).starts_with("xref")) {
      end = std::min(pdf.find("trailer", end), pdf.find("%%EOF", end));
    }
    at = end;
  }
  return values;
}

}  // namespace

void MutateStructure(std::string& data, std::minstd_rand& random) {
  const std::vector<std::string_view> values = ListValues(data);
  if (values.empty()) return;
  const std::string_view target = values[random() % values.size()];

  std::string text(kOddValues[random() % std::size(kOddValues)]);
  if (random() % 2 == 0) {
    for (int tries = 0; tries < 20; ++tries) {
      text = values[random() % values.size()];
      if (text.ends_with(" R") == target.ends_with(" R")) break;
    }
  }
  // Where the length stays the same, so do the offsets of the objects.
  if (text.size() < target.size()) text.resize(target.size(), ' ');
  data.replace(target.data() - data.data(), target.size(), text);
}

}  // namespace vellumark
