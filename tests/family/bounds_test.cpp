// What a message or an archive made to be costly gets: work and memory that grow with its size,
// or a stop at the host's limit with the error that names it.

#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "family/archive/gzip_archive.h"
#include "family/errors.h"
#include "family/mime/mime_component.h"
#include "family/mime/mime_errors.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using std::string;
using test::TempDir;

/// One gzip member (RFC 1952) named `name`, holding `data`.
string GzipMember(std::string_view name, std::string_view data) {
  string member("\x1F\x8B\x08\x08\0\0\0\0\0\xFF", 10);
  member.append(name);
  member.push_back('\0');
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  string deflated(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_out = static_cast<uInt>(deflated.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  deflated.resize(stream.total_out);
  deflateEnd(&stream);
  member += deflated;
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  for (const uint32_t word : {crc, static_cast<uint32_t>(data.size())}) {
    for (int shift = 0; shift < 32; shift += 8) member.push_back(static_cast<char>(word >> shift));
  }
  return member;
}

size_t CountFiles(const string& folder) {
  size_t count = 0;
  DIR* dir = opendir(folder.c_str());
  while (dir && readdir(dir)) ++count;
  if (dir) closedir(dir);
  return count >= 2 ? count - 2 : 0;
}

string Repeat(std::string_view piece, int count) {
  string text;
  text.reserve(piece.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

/// A message of `count` parts of 36 bytes each, as the mail of a hostile sender.
string ManyParts(int count) {
  return "Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
         Repeat("--b\r\nContent-Type: text/plain\r\n\r\nx\r\n", count) + "--b--\r\n";
}

TEST(FamilyBounds, HoldsWorkAndMemoryToTheInputOrStopsAtTheHostsLimit) {
  const TempDir dir;
  const struct Case {
    const char* name;
    /// The input, whose size the memory is held to.
    std::function<string()> input;
    /// Runs on the input; gives the status and, through `text`, the last error text.
    std::function<Status(const string& input, string& text)> run;
    Status expected;
    const char* text;
  } kCases[] = {
      {"every value of 100,000 message headers, each read once",
       [] {
         string block;
         for (int i = 0; i < 100'000; ++i) block += "X-Header-" + std::to_string(i) + ": v\r\n";
         return block;
       },
       [](const string& input, string&) {
         MimeComponent mime;
         mime.message_headers.Assign(input);
         if (mime.GetHeaderCount() != 100'000) return Status(error::kFailed);
         for (int i = 0; i < mime.GetHeaderCount(); ++i) {
           if (mime.GetHeaderValue(i) != "v") return Status(error::kFailed);
         }
         return mime.GetHeaderField(99'999) == "X-Header-99999" ? Status::Ok()
                                                                : Status(error::kFailed);
       },
       Status::Ok(), ""},
      // As many files as members: their making, not the archive's reading, takes the time here,
      // so bench/ extracts 100,000 beside a peer.
      {"gzip of 5,000 members of one name, into as many files",
       [] { return Repeat(GzipMember("m", "x"), 5'000); },
       [&dir](const string& input, string& text) {
         GzipArchive gzip;
         gzip.Init();
         VM_TRY(gzip.SetArchiveData(input));
         gzip.SetExtractToPath(dir.Path("members"));
         const Status status = gzip.Extract();
         text = gzip.last_error_text().view();
         if (status.ok() && CountFiles(dir.Path("members")) != 5'000) return Status(error::kFailed);
         return status;
       },
       Status::Ok(), ""},
      {"gzip of one member more than MaxMembers", [] { return Repeat(GzipMember("m", "x"), 11); },
       [&dir](const string& input, string& text) {
         GzipArchive gzip;
         gzip.Init();
         VM_TRY(gzip.DoConfig("MaxMembers=10"));
         VM_TRY(gzip.SetArchiveData(input));
         gzip.SetExtractToPath(dir.Path("limited"));
         const Status status = gzip.Extract();
         text = gzip.last_error_text().view();
         return status;
       },
       error::kArchiveTooManyMembers,
       "The archive holds more than 10 members, the MaxMembers setting."},
      {"MIME multipart of 10^6 parts (36 MB)", [] { return ManyParts(1'000'000); },
       [](const string& input, string& text) {
         MimeComponent mime;
         mime.message.Assign(input);
         const Status status = mime.Process(MimeComponent::kDecodeMessage);
         text = mime.last_error_text().view();
         std::string_view data;
         if (status.ok() && (mime.parts().count() != 1'000'000 ||
                             !mime.GetPartData(999'999, data).ok() || data != "x")) {
           return Status(error::kFailed);
         }
         return status;
       },
       Status::Ok(), ""},
      {"MIME multipart of more parts than MaxParts allows", [] { return ManyParts(1'001); },
       [](const string& input, string& text) {
         MimeComponent mime;
         VM_TRY(mime.DoConfig("MaxParts=1000"));
         mime.message.Assign(input);
         const Status status = mime.Process(MimeComponent::kDecodeMessage);
         text = mime.last_error_text().view();
         return mime.parts().count() == 1'000 ? status : Status(error::kFailed);
       },
       error::kMimeTooManyParts, "The message holds more than 1000 parts, the MaxParts setting."},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const string input = row.input();
    string text;
    const test::PeakGrowth growth;
    EXPECT_EQ(row.run(input, text), row.expected);
    EXPECT_EQ(text, row.text);
    if (growth.measurable()) {
      // Below a megabyte the figure is the allocator's and the kernel's pages (a file written, a
      // buffer first touched), not the input's: a case of 253 bytes has read as 80 KB.
      EXPECT_LT(growth.bytes(), std::max<int64_t>(8 * input.size(), int64_t{1} << 20))
          << growth.bytes() / 1'000'000 << " MB for " << input.size() / 1'000'000 << " MB";
      testing::Test::RecordProperty(string("peak_growth_bytes_") + row.name,
                                    std::to_string(growth.bytes()));
    }
  }
}

}  // namespace
}  // namespace vellumark
