#include "family/archive/gzip_archive.h"
#include "fuzzer.h"

namespace vellumark {

namespace {

/// Skips every member, so that each is inflated only for its checksum and no file is written.
struct SkipAll : ArchiveEventSink {
  void BeginFile(int /*index*/, bool& skip) override { skip = true; }
  void Error(std::string_view, int, int, std::string_view, bool& ignore) override { ignore = true; }
};

}  // namespace

void Fuzz(std::string_view input) {
  SkipAll host;
  GzipArchive archive;
  archive.Init();
  archive.set_events(&host);
  if (!archive.SetArchiveData(input).ok()) return;
  archive.Extract().Ignore();
  Require(!archive.busy(), "an extraction that returned leaves the archive idle");
}

}  // namespace vellumark
