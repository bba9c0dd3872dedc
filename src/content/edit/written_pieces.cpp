#include "content/edit/written_pieces.h"

#include <algorithm>

#include "core/zlib_codec.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

/// What a piece written without filters is inflated by at a time: a piece of one page's content
/// may be as large as the page.
constexpr size_t kInflatedPart = 64 * 1024;

/// Hands `sink` the zlib data `deflated` inflated, a part at a time, and then the end: `size`
/// bytes, as were measured when the piece was made, which is all that may be inflated of it.
template <typename Sink>
Status InflatePiece(PdfFile& file, std::string_view deflated, size_t size, const Sink& sink) {
  ZlibCodec inflater;
  ByteString part;
  size_t produced = 0;
  for (bool ended = false; !ended;) {
    part.Resize(0);
    size_t used = 0;
    // A byte of room past the size tells data that would run beyond it.
    const size_t room = std::min(kInflatedPart, size - produced) + 1;
    if (!inflater.InflateSome(deflated, room, part, used, ended).ok()) break;
    deflated.remove_prefix(used);
    produced += part.size();
    if (produced > size || (used == 0 && part.empty() && !ended)) break;
    VM_TRY(sink(part.view(), false));
  }
  // Data that is not what was measured would make the Length lie.
  if (produced != size || !inflater.InflateEnded()) {
    return file.SetError(error::kBadStreamData, "Invalid stream data.");
  }
  return sink({}, true);
}

}  // namespace

Status WritePieceObject(PdfFile& file, PdfOutput& out, ObjectId id, std::string_view deflated,
                        size_t size, bool pdfa_end) {
  // As the document writes its own streams of content: without filters where it writes them so,
  // and encrypted with the key of the object where it encrypts the file (ISO 32000-1, 7.6.2).
  WrittenStreamForm* form = file.written_stream_form();
  const bool decoded = form && form->WritesContentDecoded();
  std::unique_ptr<PieceEncryption> encryption;
  if (form) VM_TRY(form->EncryptionFor(id, encryption));
  const int64_t plain = static_cast<int64_t>(decoded ? size : deflated.size());
  const int64_t length = encryption ? encryption->EncryptedLength(plain) : plain;
  // Length first, and a line feed after "stream" (ISO 32000-1, 7.3.8.1).
  out.Append(id.number, ' ', id.generation, " obj\n<< /Length ", length,
             decoded ? " >>\nstream\n" : " /Filter /FlateDecode >>\nstream\n");

  SealedData data(out, encryption.get());
  VM_TRY(data.Start());
  const auto write = [&data](std::string_view part, bool last) { return data.Write(part, last); };
  VM_TRY(decoded ? InflatePiece(file, deflated, size, write) : write(deflated, true));
  if (data.written() != length) return file.SetError(error::kBadStreamData, "Invalid stream data.");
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
