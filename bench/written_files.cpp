// What the flushes to the disk cost an operation that writes many files: a gzip archive of many
// small members extracted, and a message's parts written one GetPartDataFile each, timed with the
// flushes and, in the same run, with fsync made a no-op.
//
//   written_files gzip 100000 FOLDER
//   written_files mime 12000 FOLDER
//
// A whole process, such as a signing beside qpdf, is timed without the flushes through the
// no_flush library: `env LD_PRELOAD=build/release/bench/libno_flush.so COMMAND`.
//
// FOLDER lies on the disk to be measured; the inputs are made there once. Each way runs three times
// in turn, and the median of each is printed with their ratio.

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vellumark/family/gzip_archive.h>
#include <vellumark/family/mime.h>

namespace {

std::atomic<bool> flushes_off{false};
std::atomic<long> flushes{0};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's own fsync, fdatasync and syncfs come before the C library's for the whole
// process, the library included, so that one run can time both ways.
extern "C" __attribute__((visibility("default"))) int fsync(int descriptor) {
  ++flushes;
  if (flushes_off) return 0;
  static const auto next = Next<int (*)(int)>("fsync");
  return next(descriptor);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int descriptor) {
  ++flushes;
  if (flushes_off) return 0;
  static const auto next = Next<int (*)(int)>("fdatasync");
  return next(descriptor);
}

extern "C" __attribute__((visibility("default"))) int syncfs(int descriptor) {
  ++flushes;
  if (flushes_off) return 0;
  static const auto next = Next<int (*)(int)>("syncfs");
  return next(descriptor);
}

namespace {

namespace fs = std::filesystem;

/// `count` gzip members (RFC 1952) of about 100 bytes, each with a name of its own.
void MakeArchive(const fs::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned char> buffer(4096);
  for (int i = 0; i < count; ++i) {
    std::string name = "member-" + std::to_string(i) + ".txt";
    std::string data;
    for (int line = 0; line < 6; ++line)
      data += "line " + std::to_string(line) + " of " + name + "\n";
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name.data());
    deflateSetHeader(&stream, &header);
    stream.next_in = reinterpret_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    deflate(&stream, Z_FINISH);
    out.write(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::streamsize>(buffer.size() - stream.avail_out));
    deflateEnd(&stream);
  }
}

/// A multipart message (RFC 2046 5.1) of `count` base64 parts of about 100 bytes each.
void MakeMessage(const fs::path& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    out << "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
           "base64\r\n\r\n"
        << "cGFydCBvZiBhIG1lc3NhZ2Ugb2YgbWFueSBwYXJ0cywgd3JpdHRlbiB0byBhIGZpbGUgb2YgaXRzIG93bgo="
           "\r\n";
  }
  out << "--b--\r\n";
}

bool ExtractArchive(const fs::path& archive, const fs::path& into) {
  vellumark::family::GzipArchive gzip;
  if (gzip.SetArchiveFile(archive.string()) != 0) return false;
  gzip.SetExtractToPath(into.string() + "/");
  const int code = gzip.Extract();
  if (code != 0)
    std::fprintf(stderr, "extract: %d %s\n", code, std::string(gzip.last_error()).c_str());
  return code == 0;
}

bool WriteParts(const fs::path& message, const fs::path& into) {
  vellumark::family::MimeComponent mime;
  if (mime.Config("TempFilePath=" + into.string()) != 0) return false;
  mime.SetMessage(message.string());
  if (mime.Process(vellumark::family::MimeComponent::Operation::kDecodeFile) != 0) return false;
  const int count = mime.part_count();
  for (int i = 0; i < count; ++i) {
    std::string path;
    if (mime.GetPartDataFile(i, path) != 0) {
      std::fprintf(stderr, "part %d: %s\n", i, std::string(mime.last_error()).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s gzip|mime COUNT FOLDER\n", argv[0]);
    return 2;
  }
  const std::string job = argv[1];
  const int count = std::atoi(argv[2]);
  const fs::path folder = argv[3];
  fs::create_directories(folder);
  const fs::path input =
      folder / (job + "-" + std::to_string(count) + (job == "gzip" ? ".gz" : ".eml"));
  if (job == "gzip" && !fs::exists(input)) MakeArchive(input, count);
  if (job == "mime" && !fs::exists(input)) MakeMessage(input, count);

  std::vector<double> seconds[2];
  long counted[2] = {};
  for (int round = 0; round < 3; ++round) {
    for (const bool off : {false, true}) {
      const fs::path into = folder / "out";
      fs::remove_all(into);
      fs::create_directories(into);
      sync();
      flushes_off = off;
      flushes = 0;
      const auto start = std::chrono::steady_clock::now();
      bool done = false;
      if (job == "gzip") done = ExtractArchive(input, into);
      if (job == "mime") done = WriteParts(input, into);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      flushes_off = false;
      if (!done) return 1;
      seconds[off].push_back(elapsed.count());
      counted[off] = flushes;
    }
  }
  fs::remove_all(folder / "out");
  for (auto& times : seconds) std::sort(times.begin(), times.end());
  std::printf("%s %d: flushes on %.2f s (%ld flush calls), off %.2f s, ratio %.2f\n", job.c_str(),
              count, seconds[0][1], counted[0], seconds[1][1], seconds[0][1] / seconds[1][1]);
  return 0;
}
