// A C++ host of the installed message and archive components, built as a user builds one: it
// lends the components a stream of its own and hears their events through a class of its own,
// which needs the vtable and type information of the library's Stream. It writes a MIME message
// into its stream and reads it back, and compresses into its stream and extracts from it.
// Usage: stream_host FOLDER

#include <vellumark/family/gzip_archive.h>
#include <vellumark/family/mime.h>
#include <vellumark/family/stream.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace family = vellumark::family;

/// Bytes in memory, read and written from one position that can move.
class MemoryStream final : public family::Stream {
 public:
  int64_t Read(char* buffer, int64_t size) override {
    const auto count = std::min<int64_t>(size, static_cast<int64_t>(bytes.size()) - position_);
    std::memcpy(buffer, bytes.data() + position_, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  int64_t Write(std::string_view data) override {
    bytes.replace(static_cast<size_t>(position_), data.size(), data);
    position_ += static_cast<int64_t>(data.size());
    return static_cast<int64_t>(data.size());
  }
  int64_t Seek(int64_t offset, Origin origin) override {
    const int64_t base = origin == Origin::kBegin     ? 0
                         : origin == Origin::kCurrent ? position_
                                                      : static_cast<int64_t>(bytes.size());
    if (base + offset < 0 || base + offset > static_cast<int64_t>(bytes.size())) return -1;
    return position_ = base + offset;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }

  std::string bytes;

 private:
  int64_t position_ = 0;
};

/// Counts the headers that decoding reads.
class HeaderCounter final : public family::MimeEvents {
 public:
  void Header(std::string_view field, std::string_view /*value*/) override {
    if (field == "Content-Type") ++content_types;
  }
  int content_types = 0;
};

int Fail(const char* what, int code, std::string_view text) {
  std::fprintf(stderr, "%s failed with %d: %.*s\n", what, code, static_cast<int>(text.size()),
               text.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string attachment(3000, '\x01');

  MemoryStream message;
  std::string headers;
  {
    family::MimeComponent mime;
    mime.SetPartCount(2);
    if (mime.SetPartData(0, "The file is attached.") != 0 || mime.SetPartData(1, attachment) != 0)
      return Fail("SetPartData", -1, mime.last_error());
    mime.set_output_stream(&message);
    if (const int code = mime.Process(family::MimeComponent::Operation::kEncodeStream))
      return Fail("encoding into the host's stream", code, mime.last_error());
    // The stream holds the body; the header block, with the boundary, stays in the component.
    headers = mime.message_headers();
  }
  message.Seek(0, family::Stream::Origin::kBegin);
  // The message header and the two part headers.
  HeaderCounter counter;
  family::MimeComponent mime;
  mime.set_events(&counter);
  mime.SetMessageHeaders(headers);
  mime.set_input_stream(&message);
  if (const int code = mime.Process(family::MimeComponent::Operation::kDecodeStream))
    return Fail("decoding the host's stream", code, mime.last_error());
  std::string data;
  if (const int code = mime.GetPartData(1, data))
    return Fail("GetPartData", code, mime.last_error());
  std::printf("message: %d parts, %d Content-Type headers heard, attachment %s\n",
              mime.part_count(), counter.content_types, data == attachment ? "intact" : "changed");

  MemoryStream archive;
  {
    family::GzipArchive gzip;
    gzip.SetDataToCompress(attachment);
    if (gzip.SetHeaderFileName("attachment.bin") != 0) return Fail("SetHeaderFileName", -1, "");
    gzip.set_output_stream(&archive);
    if (const int code = gzip.Compress())
      return Fail("compressing into the host's stream", code, gzip.last_error());
  }
  archive.Seek(0, family::Stream::Origin::kBegin);
  family::GzipArchive gzip;
  gzip.set_archive_input_stream(&archive);
  gzip.SetExtractToPath(folder);
  if (const int code = gzip.Extract())
    return Fail("extracting from the host's stream", code, gzip.last_error());
  std::ifstream file(folder + "/attachment.bin", std::ios::binary);
  std::ostringstream extracted;
  extracted << file.rdbuf();
  std::printf("archive: %zu bytes, extracted %s\n", archive.bytes.size(),
              extracted.str() == attachment ? "intact" : "changed");
  return mime.part_count() == 2 && counter.content_types == 3 && data == attachment &&
                 extracted.str() == attachment
             ? 0
             : 1;
}
