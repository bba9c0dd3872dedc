/*
 * Tests whether an edit reaches a run, and deflates a stretch into a rewrite handed out only once
 * complete.
 */
#include "content/edit/plan_writer.h"

#include "core/zlib_codec.h"
#include "pdf/filters.h"

namespace vellumark {

bool TouchesRun(const TextEdit& edit, size_t start, size_t size) {
  // Ends are exclusive: for 5 bytes from 10, an edit from 15 misses, an empty one at 12 reaches.
  return size == 0 ? edit.begin == start : edit.begin < start + size && edit.end > start;
}

Status DeflateStretch(std::string_view content, std::shared_ptr<const ContentRewrite>& out) {
  DeflateCompressor deflater(PdfHelpers::kDeflateLevel);
  VM_TRY(deflater.Reset());
  ByteString deflated;
  VM_TRY(deflater.Compress(content, true, deflated));
  ByteString framed;
  deflater.FrameAsZlib({}, deflated, framed);
  auto made = std::make_shared<ContentRewrite>();
  made->deflated = CompactString(framed.view());
  made->size = content.size();
  out = std::move(made);
  return Status::Ok();
}

}  // namespace vellumark
