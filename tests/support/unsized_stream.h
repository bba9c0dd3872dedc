#pragma once

#include "core/data_stream.h"

namespace vellumark::test {

/// A stream that cannot tell its size, as a pipe cannot.
class UnsizedStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  int64_t GetSize() override { return -1; }
};

}  // namespace vellumark::test
