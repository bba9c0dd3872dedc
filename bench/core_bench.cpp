// Punycode of long labels beside Python's codec: the decoding of text whose code points all go to
// the front, and the encoding of text whose code points are all distinct, the two shapes that cost
// a coder time quadratic in the length.

#include <benchmark/benchmark.h>

#include <string>

#include "core/punycode.h"
#include "core/unicode.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// Distinct code points from the top of Unicode down: each decoded point goes to the front.
ByteString Descending(size_t utf8_size) {
  ByteString text;
  for (char32_t c = kMaxCodePoint; text.size() < utf8_size; --c) {
    if (IsScalarValue(c)) AppendUtf8(text, c);
  }
  return text;
}

void Decode(benchmark::State& state) {
  const test::TempDir dir;
  ByteString encoded;
  // 1,040,000 points of four UTF-8 bytes, a little over 3.9 MB of Punycode.
  if (!PunycodeEncode(Descending(4'160'000), encoded).ok()) state.SkipWithError("encoding");
  const std::string path = dir.Write("label.txt", encoded.view());
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    ByteString decoded;
    if (!PunycodeDecode(encoded, decoded).ok()) state.SkipWithError("decoding");
  }
  const double ours = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());
  const double peer_start = test::ChildCpuSeconds();
  dir.Run("python3 -c \"import sys; sys.stdin.buffer.read().decode('punycode')\" < label.txt");
  state.counters["vs_python"] = ours / (test::ChildCpuSeconds() - peer_start);
  state.counters["punycode_bytes"] = static_cast<double>(encoded.size());
}
BENCHMARK(Decode)->Iterations(1)->Unit(benchmark::kMillisecond);

// Python's encoder needs minutes for this size, so the figure stands alone.
void Encode(benchmark::State& state) {
  const ByteString text = Descending(327'000);
  for (auto _ : state) {
    ByteString encoded;
    if (!PunycodeEncode(text, encoded).ok()) state.SkipWithError("encoding");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
