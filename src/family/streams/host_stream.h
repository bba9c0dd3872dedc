#pragma once

#include <optional>

#include "core/data_stream.h"
#include "family/api/stream.h"

namespace vellumark {

/// The host's stream of the public classes as the components read and write it.
class HostStream final : public DataStream {
 public:
  explicit HostStream(family::Stream& stream) : stream_(stream) {}

  int64_t Read(std::span<char> buffer) override;
  int64_t Write(std::string_view data) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override;
  Status Flush() override;
  Status Close() override;
  bool IsSeekable() override;

 private:
  family::Stream& stream_;
};

/// Where a public class keeps the adapter of a host's stream, or nothing.
class HostStreamSlot {
 public:
  /// Null forgets the stream; the result is what the component is to be given.
  DataStream* Set(family::Stream* stream) {
    adapter_.reset();
    if (stream) adapter_.emplace(*stream);
    return Get();
  }
  DataStream* Get() { return adapter_ ? &*adapter_ : nullptr; }

 private:
  std::optional<HostStream> adapter_;
};

}  // namespace vellumark
