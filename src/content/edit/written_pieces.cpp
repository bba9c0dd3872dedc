#include "content/edit/written_pieces.h"

#include "pdf/objects/output.h"

namespace vellumark {

Status WritePieceObject(PdfFile& file, PdfOutput& out, ObjectId id, std::string_view deflated,
                        size_t size, bool pdfa_end) {
  (void)file;
  (void)size;
  // As the document writes a stream of its own: Length first, and a line feed after "stream"
  // (ISO 32000-1, 7.3.8.1).
  out.Append(id.number, ' ', id.generation, " obj\n<< /Length ",
             static_cast<int64_t>(deflated.size()), " /Filter /FlateDecode >>\nstream\n");
  VM_TRY(out.WriteData(deflated));
  out.Append(pdfa_end ? "\nendstream\nendobj\n" : "endstream\nendobj\n");
  return out.FlushIfFull();
}

void WrittenPieces::Add(ObjectId id, std::shared_ptr<const ContentRewrite> rewrite, uint32_t piece,
                        bool pdfa_end) {
  pieces_.push_back({id, std::move(rewrite), piece, pdfa_end});
}

Status WrittenPieces::WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) {
  // Grown once: doubling would hold the entries two times over and then three, for a moment.
  entries.reserve(entries.size() + pieces_.size());
  for (const Piece& piece : pieces_) {
    // An object of the file under the number, read from what an earlier save wrote, stands.
    if (file.root_objects().FindReference(piece.id)) continue;
    entries.push_back({piece.id, out.position()});
    VM_TRY(WritePieceObject(file, out, piece.id, piece.rewrite->Deflated(piece.piece),
                            piece.rewrite->Size(piece.piece), piece.pdfa_end));
  }
  return Status::Ok();
}

}  // namespace vellumark
