/*
 * Sets our gzip, base64 and MIME code beside common tools, by CPU time, in two groups. The first
 * works on 100 MB of text-like data against gzip and base64; the second works on inputs with
 * 100,000 small items against Python and also records the growth of peak memory. Each group has a
 * folder that is filled once, on first use, and shared by its benchmarks. A benchmark passes its
 * own operation as a callable and the peer's as a command or script; the helper averages ours over
 * the iterations and runs the peer once afterwards.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "family/archive/gzip_archive.h"
#include "family/encoder/encoder_component.h"
#include "family/mime/mime_component.h"
#include "support/peak_memory.h"
#include "support/tools.h"

namespace vellumark {
namespace {

constexpr size_t kSize = size_t{100} << 20;

/// 100 MB that compresses about as well as text: words from a small vocabulary with some noise.
const test::TempDir& Folder() {
  static const test::TempDir dir;
  // The flag exists to run this initializer: a static local is initialized once, so later calls
  // return the folder without writing the data again.
  static const bool made = [] {
    std::string data;
    data.reserve(kSize);
    // A fixed seed gives the same bytes on each run, which keeps the ratios of different runs
    // comparable.
    uint32_t state = 7;
    // The run of zeros needs its length spelt out, since a string_view made from a bare literal
    // ends at the first zero byte and would be empty.
    static constexpr std::string_view kWords[] = {
        "archive ", "member ",   "deflate ", std::string_view("\0\0\0\0", 4),
        "window ",  "checksum ", "header ",  "trailer "};
    while (data.size() < kSize) {
      // A linear congruential step that wraps at 32 bits. The low bits of such a generator repeat
      // quickly, so the choices below use the upper half. From 7 the first state is 3429651764,
      // whose upper half is 52332: the remainder by 11 is 5, so a word is added, and the remainder
      // by 8 is 4, which picks "window ".
      state = state * 1103515245 + 12345;
      if ((state >> 16) % 11 == 0) {
        data.push_back(static_cast<char>(state >> 24));
      } else {
        data.append(kWords[(state >> 16) % 8]);
      }
    }
    // The last word may run past the end, so the excess is cut to give exactly 104,857,600 bytes.
    data.resize(kSize);
    dir.Write("data", data);
    // With -n the header holds no name or time, so the archive does not vary with when it was
    // made.
    dir.Run("gzip -6 -nc data > data.gz");
    return true;
  }();
  static_cast<void>(made);
  return dir;
}

/// Times `ours` on each iteration, then `tool` once in the same folder, and gives our time over
/// the tool's as `counter`, CPU seconds against CPU seconds: below 1 is faster.
void AgainstTool(benchmark::State& state, const std::function<Status()>& ours, const char* failure,
                 const std::string& tool, const char* counter) {
  const test::TempDir& dir = Folder();
  // Read after Folder() has returned, so that making the data on first use is not charged to our
  // side.
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    if (!ours().ok()) state.SkipWithError(failure);
  }
  const double own = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());
  // The children's CPU time is a running total that already holds earlier commands, so the tool's
  // share is the difference across its run.
  const double peer_start = test::ChildCpuSeconds();
  dir.Run(tool);
  state.counters[counter] = own / (test::ChildCpuSeconds() - peer_start);
  // Counts the 100 MB of plain data in both directions, so the rates of packing and unpacking can
  // be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

void Gzip(benchmark::State& state) {
  const test::TempDir& dir = Folder();
  AgainstTool(
      state,
      [&] {
        GzipArchive gzip;
        gzip.Init();
        // The same level as the peer's -6, as the level decides how much work compression does.
        gzip.set_compression_level(6);
        VM_TRY(gzip.SetArchiveFile(dir.Path("ours.gz")));
        VM_TRY(gzip.SetFileName(dir.Path("data")));
        return gzip.Compress();
      },
      "compression failed", "gzip -6 -c data > theirs.gz", "vs_gzip");
}
BENCHMARK(Gzip)->Iterations(1)->Unit(benchmark::kMillisecond);

void Gunzip(benchmark::State& state) {
  const test::TempDir& dir = Folder();
  AgainstTool(
      state,
      [&] {
        GzipArchive gzip;
        gzip.Init();
        gzip.SetExtractToPath(dir.Path("out"));
        // Reads the archive that gzip made, not ours.gz, so both sides unpack the same bytes and
        // this benchmark can run without Gzip.
        VM_TRY(gzip.SetArchiveFile(dir.Path("data.gz")));
        return gzip.Extract();
      },
      "extraction failed", "gzip -dc data.gz > plain", "vs_gzip_d");
}
BENCHMARK(Gunzip)->Iterations(2)->Unit(benchmark::kMillisecond);

Status RunEncoder(const test::TempDir& dir, int direction, const char* decoded,
                  const char* encoded) {
  EncoderComponent encoder;
  encoder.format = EncoderComponent::kBase64;
  // Each iteration writes to the same path, so the second finds the first one's output there.
  encoder.overwrite = true;
  encoder.decoded_file.Assign(dir.Path(decoded));
  encoder.encoded_file.Assign(dir.Path(encoded));
  return encoder.Process(direction);
}

/// Against coreutils base64, which wraps at 76 characters where we wrap at 72.
void Base64(benchmark::State& state) {
  const test::TempDir& dir = Folder();
  AgainstTool(
      state, [&] { return RunEncoder(dir, EncoderComponent::kEncode, "data", "ours.b64"); },
      "encoding failed", "base64 data > theirs.b64", "vs_base64");
}
BENCHMARK(Base64)->Iterations(2)->Unit(benchmark::kMillisecond);

void Base64Decode(benchmark::State& state) {
  const test::TempDir& dir = Folder();
  // Made here so that the benchmark does not depend on Base64 having run. It comes before
  // AgainstTool takes any reading, so its cost counts for neither side.
  dir.Run("base64 data > theirs.b64");
  AgainstTool(
      state, [&] { return RunEncoder(dir, EncoderComponent::kDecode, "back", "theirs.b64"); },
      "decoding failed", "base64 -d theirs.b64 > plain", "vs_base64_d");
}
BENCHMARK(Base64Decode)->Iterations(2)->Unit(benchmark::kMillisecond);

// What a hostile sender makes costly: many headers, parts or members. Each runs beside Python
// doing the same work in the same folder, and gives our CPU time over Python's and our peak growth
// over the input's size.

const test::TempDir& HostileFolder() {
  static const test::TempDir dir;
  static const bool made = [] {
    std::string headers;
    // Each value is the single byte v, so the value lengths add up to 100,000, the sum that both
    // sides check.
    for (int i = 0; i < 100'000; ++i) headers += "X-Header-" + std::to_string(i) + ": v\r\n";
    dir.Write("headers.eml", headers + "\r\nbody\r\n");
    std::string parts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 100'000; ++i) parts += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    dir.Write("parts.eml", parts + "--b--\r\n");
    // Python writes a member without a name, so the script sets the name bit in the flag byte, the
    // fourth, and puts "m" and its closing zero after the ten-byte fixed header.
    dir.Python(
        "import gzip\n"
        "member = gzip.compress(b'x', mtime=0)\n"
        "member = member[:3] + b'\\x08' + member[4:10] + b'm\\0' + member[10:]\n"
        "open('members.gz', 'wb').write(member * 100000)");
    return true;
  }();
  static_cast<void>(made);
  return dir;
}

void AgainstPython(benchmark::State& state, const char* input,
                   const std::function<Status(const std::string&)>& ours, const char* script,
                   const char* counter) {
  const test::TempDir& dir = HostileFolder();
  // Read before the clock starts, so our time covers the work on bytes in memory. The script's
  // time takes in the start of Python and its own reading of the file.
  const std::string data = dir.Read(input);
  const double start = test::CpuSeconds();
  int64_t growth = 0;
  for (auto _ : state) {
    const test::PeakGrowth peak;
    if (!ours(data).ok()) state.SkipWithError("the operation failed");
    // Keeps the largest growth of the iterations, since a later one may reuse memory that an
    // earlier one left with the process and show less.
    growth = std::max(growth, peak.bytes());
  }
  const double own = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());
  const double peer_start = test::ChildCpuSeconds();
  dir.Python(script);
  state.counters[counter] = own / (test::ChildCpuSeconds() - peer_start);
  // For parts.eml, of about 3.6 MB, a figure of 10 would mean that the peak rose by about 36 MB.
  state.counters["growth_per_input_byte"] =
      static_cast<double>(growth) / static_cast<double>(data.size());
}

/// 100,000 message headers, each value read once by its index.
void MimeHeaders(benchmark::State& state) {
  AgainstPython(
      state, "headers.eml",
      [](const std::string& data) {
        MimeComponent mime;
        mime.message.Assign(data);
        VM_TRY(mime.Process(MimeComponent::kDecodeMessage));
        size_t total = 0;
        // Were each lookup to walk from the first header, this loop would take about five billion
        // steps, so the figure shows what access by index costs.
        for (int i = 0; i < mime.GetHeaderCount(); ++i) total += mime.GetHeaderValue(i).size();
        return total == 100'000 ? Status::Ok() : Status(error::kFailed);
      },
      "import email\n"
      "message = email.message_from_bytes(open('headers.eml', 'rb').read())\n"
      "assert sum(len(value) for value in message.values()) == 100000",
      "vs_python_email");
}
BENCHMARK(MimeHeaders)->Iterations(3)->Unit(benchmark::kMillisecond);

/// A multipart message of 100,000 parts of 36 bytes, the default MaxParts.
void MimeParts(benchmark::State& state) {
  AgainstPython(
      state, "parts.eml",
      [](const std::string& data) {
        MimeComponent mime;
        mime.message.Assign(data);
        VM_TRY(mime.Process(MimeComponent::kDecodeMessage));
        // A wrong count fails the run, so a parser that stops early cannot pass for a fast one.
        return mime.parts().count() == 100'000 ? Status::Ok() : Status(error::kFailed);
      },
      "import email\n"
      "message = email.message_from_bytes(open('parts.eml', 'rb').read())\n"
      "assert len(message.get_payload()) == 100000",
      "vs_python_email");
}
BENCHMARK(MimeParts)->Iterations(3)->Unit(benchmark::kMillisecond);

/// A gzip file of 100,000 members of one name, each extracted into a file of its own. Python
/// writes the same files over ours, as the folder's making of so many files costs more than both.
void GunzipMembers(benchmark::State& state) {
  const test::TempDir& dir = HostileFolder();
  // In the script, 31 tells zlib to expect a gzip wrapper. Each decompressor stops at the end of
  // one member and leaves the rest in unused_data, which the next turn takes up.
  AgainstPython(
      state, "members.gz",
      [&](const std::string& data) {
        GzipArchive gzip;
        gzip.Init();
        VM_TRY(gzip.SetArchiveData(data));
        gzip.SetExtractToPath(dir.Path("out"));
        return gzip.Extract();
      },
      "import os, zlib\n"
      "data = open('members.gz', 'rb').read()\n"
      "os.makedirs('out', exist_ok=True)\n"
      "index = 0\n"
      "while data:\n"
      "    inflater = zlib.decompressobj(31)\n"
      "    content = inflater.decompress(data)\n"
      "    name = 'out/m' if index == 0 else 'out/m.%d' % index\n"
      "    open(name, 'wb').write(content)\n"
      "    data = inflater.unused_data\n"
      "    index += 1\n"
      "assert index == 100000",
      "vs_python_zlib");
}
BENCHMARK(GunzipMembers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
