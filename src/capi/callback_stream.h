#pragma once

#include "capi/vellumark.h"
#include "core/data_stream.h"

namespace vellumark {

/// The host's callback with its context.
struct HostCallback {
  /// 0 when the host gave no callback.
  int operator()(int event, int argc, void** argv, int* lengths) const {
    return function ? function(context, event, argc, argv, lengths) : 0;
  }

  VellumarkEventCallback function = nullptr;
  void* context = nullptr;
};

/// A stream whose operations are calls of the host. Without a callback they all fail.
class CallbackStream final : public DataStream {
 public:
  CallbackStream(HostCallback host, int id) : host_(host), id_(id) {}

  int64_t Read(std::span<char> buffer) override;
  int64_t Write(std::string_view data) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override;
  Status Close() override;

 private:
  bool Call(int operation, void* first, void* second, int& length);
  int64_t Transfer(int operation, const char* bytes, size_t size);

  HostCallback host_;
  int id_;
};

}  // namespace vellumark
