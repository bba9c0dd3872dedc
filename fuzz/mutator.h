#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace vellumark {

/// Changes `data` in a way that keeps its syntax, which changes to single bytes seldom do, so that
/// the code behind the parser is reached. A program links one definition, that of its format.
void MutateStructure(std::string& data, std::minstd_rand& random);

/// One of libFuzzer's own changes.
void MutateBytes(std::string& data, size_t max_size);

}  // namespace vellumark
