#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>

#include "family/archive/gzip_archive.h"
#include "family/encoder/encoder_component.h"
#include "support/tools.h"

namespace vellumark {
namespace {

constexpr size_t kSize = size_t{100} << 20;

/// 100 MB that compresses about as well as text: words from a small vocabulary with some noise.
const test::TempDir& Folder() {
  static const test::TempDir dir;
  static const bool made = [] {
    std::string data;
    data.reserve(kSize);
    uint32_t state = 7;
    static constexpr std::string_view kWords[] = {
        "archive ", "member ",   "deflate ", std::string_view("\0\0\0\0", 4),
        "window ",  "checksum ", "header ",  "trailer "};
    while (data.size() < kSize) {
      state = state * 1103515245 + 12345;
      if ((state >> 16) % 11 == 0) {
        data.push_back(static_cast<char>(state >> 24));
      } else {
        data.append(kWords[(state >> 16) % 8]);
      }
    }
    data.resize(kSize);
    dir.Write("data", data);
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
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    if (!ours().ok()) state.SkipWithError(failure);
  }
  const double own = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());
  const double peer_start = test::ChildCpuSeconds();
  dir.Run(tool);
  state.counters[counter] = own / (test::ChildCpuSeconds() - peer_start);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

void Gzip(benchmark::State& state) {
  const test::TempDir& dir = Folder();
  AgainstTool(
      state,
      [&] {
        GzipArchive gzip;
        gzip.Init();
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
  dir.Run("base64 data > theirs.b64");
  AgainstTool(
      state, [&] { return RunEncoder(dir, EncoderComponent::kDecode, "back", "theirs.b64"); },
      "decoding failed", "base64 -d theirs.b64 > plain", "vs_base64_d");
}
BENCHMARK(Base64Decode)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
