#include "x509/string_preparation.h"

#include <algorithm>

#include "core/unicode.h"
#include "core/unicode_data.h"

namespace vellumark {
namespace {

using UnicodeData::Kind;

bool IsUndefined(char32_t c) {
  const Kind kind = UnicodeData::KindOf(c);
  return !IsScalarValue(c) || kind == Kind::kProhibited || kind == Kind::kUnassigned;
}

}  // namespace

std::string_view StringPreparation::UnicodeVersion() { return UnicodeData::Version(); }

bool StringPreparation::IsAssigned(char32_t c) {
  return UnicodeData::KindOf(c) != Kind::kUnassigned;
}

std::u32string StringPreparation::PrepareCaseIgnore(std::u32string_view characters,
                                                    Undefined undefined) {
  // Section 2.2, with the decomposition of section 2.3.
  std::u32string decomposed;
  for (const char32_t c : characters) {
    if (IsUndefined(c)) {
      if (undefined == Undefined::kKept) decomposed.push_back(c);
      continue;
    }
    switch (UnicodeData::KindOf(c)) {
      case Kind::kNothing:
        break;
      case Kind::kSpace:
        decomposed.push_back(U' ');
        break;
      default:
        UnicodeData::AppendDecomposed(c, decomposed);
        break;
    }
  }
  UnicodeData::OrderMarks(decomposed);

  // Full case folding, with what it gives decomposed and folded once more (the tables hold both),
  // after the marks are in order: U+0345 folds to a letter, so folding first would keep the
  // order a mark was written in.
  std::u32string folded;
  for (const char32_t c : decomposed) UnicodeData::AppendCaseless(c, folded);
  UnicodeData::OrderMarks(folded);

  // Section 2.6: no space at either end, one for each run inside. A SPACE before a combining
  // mark, as a compatibility decomposition gives for U+00B4, is no space there.
  std::u32string out;
  bool pending_space = false;
  for (size_t i = 0; i < folded.size(); ++i) {
    const char32_t c = folded[i];
    if (c == U' ' && (i + 1 == folded.size() || !UnicodeData::IsMark(folded[i + 1]))) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace vellumark
