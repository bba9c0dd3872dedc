/*
 * Lets the components use a host's stream by forwarding each call unbuffered, and supplies the
 * defaults for what a host's stream need not implement. The default Seek answers -1, which
 * IsSeekable reports as not seekable.
 */
#include "family/streams/host_stream.h"

#include "core/errors.h"

namespace vellumark {

namespace family {

Stream::~Stream() = default;
int64_t Stream::Seek(int64_t /*offset*/, Origin /*origin*/) { return -1; }
int64_t Stream::Size() { return -1; }
int Stream::Flush() { return 0; }
int Stream::Close() { return 0; }

}  // namespace family

int64_t HostStream::Read(std::span<char> buffer) {
  return stream_.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
}

int64_t HostStream::Write(std::string_view data) { return stream_.Write(data); }

int64_t HostStream::Seek(int64_t offset, SeekOrigin origin) {
  // The cast goes by value, so both enumerations must number their origins alike.
  return stream_.Seek(offset, static_cast<family::Stream::Origin>(origin));
}

int64_t HostStream::GetSize() { return stream_.Size(); }

Status HostStream::Flush() { return Status(stream_.Flush()); }

Status HostStream::Close() { return Status(stream_.Close()); }

// A move by zero tests the ability without changing the position.
bool HostStream::IsSeekable() { return stream_.Seek(0, family::Stream::Origin::kCurrent) >= 0; }

}  // namespace vellumark
