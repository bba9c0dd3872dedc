#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pdf/file.h"

namespace vellumark {

/// The skim of SkimDictionary read straight from the bytes of object `id`, which start `text`
/// and are followed by `rest` bytes of input in all, for a dictionary written plainly: names,
/// numbers, references, literal strings without ">" in them, hex strings, null and booleans,
/// arrays of at most a few hundred numbers, references and names, and nested dictionaries of the
/// same. Nothing where the text is written otherwise or ends too soon: the tokens then tell, as
/// they do for all that this reads. What it gives is what the tokens give.
std::optional<DictionarySkim> SkimPlainDictionary(ObjectId id, std::string_view text, int64_t rest,
                                                  std::span<const std::string_view> keys);

}  // namespace vellumark
