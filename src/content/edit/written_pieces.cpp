#include "content/edit/written_pieces.h"

#include "pdf/objects/output.h"

namespace vellumark {

void WrittenPieces::Add(ObjectId id, std::shared_ptr<const ContentRewrite> rewrite, bool pdfa_end) {
  pieces_.push_back({id, std::move(rewrite), pdfa_end});
}

Status WrittenPieces::WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) {
  // Grown once: doubling would hold the entries two times over and then three, for a moment.
  entries.reserve(entries.size() + pieces_.size());
  for (const Piece& piece : pieces_) {
    // An object of the file under the number, read from what an earlier save wrote, stands.
    if (file.root_objects().FindReference(piece.id)) continue;
    entries.push_back({piece.id, out.position()});
    const std::string_view data = piece.rewrite->deflated.view();
    // As the document writes a stream of its own: Length first, and a line feed after "stream"
    // (ISO 32000-1, 7.3.8.1).
    out.Append(piece.id.number, ' ', piece.id.generation, " obj\n<< /Length ",
               static_cast<int64_t>(data.size()), " /Filter /FlateDecode >>\nstream\n");
    VM_TRY(out.WriteData(data));
    out.Append(piece.pdfa_end ? "\nendstream\nendobj\n" : "endstream\nendobj\n");
    VM_TRY(out.FlushIfFull());
  }
  return Status::Ok();
}

}  // namespace vellumark
