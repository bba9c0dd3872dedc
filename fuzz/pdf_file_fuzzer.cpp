/*
 * Loads the input as a PDF file, resolves the objects its cross-reference table lists and saves it
 * to memory.
 */
#include "fuzzer.h"
#include "pdf/file.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  PdfDataStream in;
  in.OpenView(input);
  PdfFile file;
  file.SetInputStream(in);
  if (!file.Load().ok()) return;

  for (const XRefEntry& entry : file.xref_table().SortedEntries()) {
    PdfIndirectObject* object = nullptr;
    (void)file.ResolveObject(entry.id, object);
  }
  std::vector<int64_t> revisions;
  (void)file.GetRevisionOffsets(revisions);
  // Both saves use the same loaded file, the incremental one first.
  for (SaveMode mode : {SaveMode::kIncremental, SaveMode::kFull}) {
    PdfDataStream out;
    out.OpenMemory();
    (void)file.Save(out, mode);
  }
}

}  // namespace vellumark
