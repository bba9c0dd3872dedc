// Parses and canonicalises a 5 MB document shaped like a trusted list, beside xmllint.

#include <benchmark/benchmark.h>

#include <string>

#include "support/tools.h"
#include "xml/canonical.h"
#include "xml/parser_component.h"

namespace vellumark {
namespace {

// Builds the input in memory. One Service record comes to about 2.2 kB: twelve Name lines of 52
// bytes each, 1500 letters of certificate text, and the tags around them. The accented letter and
// the entity give the parser multibyte text and a reference to resolve.
std::string MakeList() {
  std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<List xmlns='urn:list'>\n";
  // The size is tested before a whole record is added, so the text passes 5,000,000 bytes by less
  // than one record and no element is cut short.
  while (text.size() < 5'000'000) {
    text += "  <Service>\n";
    for (int i = 0; i < 12; ++i) text += "    <Name xml:lang='fr'>Autorité &amp; fils</Name>\n";
    text += "    <Certificate>" + std::string(1500, 'A') + "</Certificate>\n  </Service>\n";
  }
  return text + "</List>\n";
}

// Runs `work` on the file once per iteration, then xmllint with `peer_option` on the same file.
// `work` takes the path and returns a status that has ok().
template <typename Work>
void Compare(benchmark::State& state, const std::string& peer_option, Work work) {
  const test::TempDir dir;
  const std::string path = dir.Write("list.xml", MakeList());
  // The clock starts after the document is built and written, so neither counts towards the
  // result.
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    if (!work(path).ok()) state.SkipWithError("failed");
  }
  const double ours = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());

  constexpr int kPeerRuns = 5;
  const double peer_start = test::ChildCpuSeconds();
  for (int i = 0; i < kPeerRuns; ++i) dir.Run("xmllint " + peer_option + " list.xml >/dev/null");
  // A ratio of CPU times per run: 0.05 s here against 0.5 s for the five peer runs gives 0.05 /
  // (0.5 / 5) = 0.5, and below 1 means less CPU than xmllint. The peer's share includes starting
  // its process each time.
  state.counters["vs_xmllint"] = ours / ((test::ChildCpuSeconds() - peer_start) / kPeerRuns);
}

void Parse(benchmark::State& state) {
  // With --noout xmllint parses without printing the tree, so neither side is charged for
  // serialising.
  Compare(state, "--noout",
          [](const std::string& path) { return XmlParserComponent().ParseFile(path); });
}
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);

void Canonicalize(benchmark::State& state) {
  // The file is read inside the timed work because xmllint also reads it on every run.
  Compare(state, "--exc-c14n", [](const std::string& path) {
    ByteString text;
    ByteString out;
    VM_TRY(FileHandle::ReadFile(path, text));
    return CanonicalizeXml(text, {.exclusive = true}, out);
  });
}
BENCHMARK(Canonicalize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
