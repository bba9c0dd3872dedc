#pragma once

// The content streams that an edit gives each page, written by the save from the rewrites that the
// pages hold.

#include <memory>
#include <string_view>
#include <vector>

#include "content/edit/shared_content.h"
#include "pdf/file.h"

namespace vellumark {

/// Writes "N G obj << /Length L /Filter /FlateDecode >> stream ... endstream endobj" for the zlib
/// data of a piece whose size inflated is `size`, with an end of line before "endstream" for
/// `pdfa_end`, as the file's own writer writes a stream of content: inflated, without the Filter,
/// where the save writes content without filters, and encrypted with the key of the object where
/// it encrypts the file (PdfFile::written_stream_form).
Status WritePieceObject(PdfFile& file, PdfOutput& out, ObjectId id, std::string_view deflated,
                        size_t size, bool pdfa_end);

/// The rewrites that pages show as streams of their own, such as the runs that a mail merge gives
/// each letter, each under a number reserved for it: the save writes each from the rewrite that a
/// page holds, a deflated stream of some tens of bytes, in place of an object of the document that
/// would take a kilobyte while the save waits to write it. Kept for every later save, until the
/// document is read again from what a save wrote.
class WrittenPieces final : public ObjectsWrittenOnSave {
 public:
  /// Notes the piece of the rewrite under `id`, with an end of line before "endstream" for
  /// `pdfa_end`.
  void Add(ObjectId id, std::shared_ptr<const ContentRewrite> rewrite, uint32_t piece,
           bool pdfa_end);
  bool empty() const { return pieces_.empty(); }
  /// Gives back the room that growing left over, once the pages are written.
  void ShrinkToFit() { pieces_.shrink_to_fit(); }

  Status WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) override;

 private:
  struct Piece {
    ObjectId id;
    std::shared_ptr<const ContentRewrite> rewrite;
    uint32_t piece = 0;
    /// PDF/A asks for an end of line before "endstream" (ISO 19005-1, 6.1.7).
    bool pdfa_end = false;
  };
  std::vector<Piece> pieces_;
};

}  // namespace vellumark
