#pragma once

#include <cstdint>
#include <string_view>

namespace vellumark::family {

/// A source or target of bytes that the host supplies: a socket, a pipe, a file of its own. The
/// components borrow it for the operations that use it and read or write it on the calling
/// thread. A component that must come back to bytes it has read (the MIME component fetching a
/// part of a decoded message, the gzip archive reading the size at the end of its last member)
/// needs Seek and Size; a stream that cannot move is enough for everything else.
class __attribute__((visibility("default"))) Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  enum class Origin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

  /// Up to `size` bytes into `buffer`: the count read, 0 at the end, negative on failure.
  virtual int64_t Read(char* buffer, int64_t size) = 0;
  /// The count of bytes taken, which may be fewer than given; negative on failure.
  virtual int64_t Write(std::string_view data) = 0;
  /// The new position, or -1 for a stream that cannot move there.
  virtual int64_t Seek(int64_t offset, Origin origin);
  /// The count of bytes, or -1 when it is not known.
  virtual int64_t Size();
  /// 0, or a code of the host's that the operation reports.
  virtual int Flush();
  /// Called only where a setting asks for it, such as the gzip archive's
  /// CloseStreamAfterCompress; 0 or a code of the host's.
  virtual int Close();
};

}  // namespace vellumark::family
