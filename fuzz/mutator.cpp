/*
 * Gives libFuzzer a mutator that tries a change of structure first and otherwise uses libFuzzer's
 * own.
 */
#include "mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

void vellumark::MutateBytes(std::string& data, size_t max_size) {
  const size_t size = data.size();
  // The mutator may write up to max_size bytes, so the buffer is grown first and then cut to the
  // size returned.
  data.resize(max_size);
  data.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(data.data()), size, max_size));
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned seed) {
  std::minstd_rand random(seed);
  const std::string original(data, data + size);
  std::string mutated = original;
  if (size > 0 && random() % 4 != 0) vellumark::MutateStructure(mutated, random);
  // The fallback starts from data, which is still unchanged here.
  if (mutated == original || mutated.size() > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  return mutated.copy(reinterpret_cast<char*>(data), max_size);
}
