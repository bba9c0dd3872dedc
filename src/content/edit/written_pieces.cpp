#include "content/edit/written_pieces.h"

#include <algorithm>
#include <optional>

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

size_t WrittenPieces::HashOf(const ContentRewrite& rewrite, uint32_t piece, uint32_t end) {
  const size_t salt = end != 0 ? 0x51ed27u : 0;
  // A rewrite of one piece, a stretch of a template that every page shows or a page written
  // whole, is found by what it is, without reading bytes that may run to megabytes again for
  // each page; the pieces of a rewrite of several, the runs of a letter, by their bytes.
  if (rewrite.ends.empty()) {
    // Mixed, since an address's low bits are those of its alignment, which the table's mask keeps.
    const uint64_t mixed = reinterpret_cast<uintptr_t>(&rewrite) * 0x9e3779b97f4a7c15u;
    return static_cast<size_t>(mixed ^ (mixed >> 32)) ^ salt;
  }
  return std::hash<std::string_view>()(rewrite.Deflated(piece)) ^ salt;
}

bool WrittenPieces::Same(const Piece& noted, const ContentRewrite& rewrite, uint32_t piece,
                         uint32_t end) const {
  if ((noted.number_and_end & kFlag) != end) return false;
  const ContentRewrite& other = *rewrites_[noted.rewrite];
  if (other.ends.empty() || rewrite.ends.empty()) return &other == &rewrite && noted.piece == piece;
  return other.Deflated(noted.piece) == rewrite.Deflated(piece);
}

void WrittenPieces::Grow() {
  if (10 * (pieces_.size() + 1) <= 7 * table_.size()) return;
  size_t size = std::max<size_t>(64, table_.size());
  while (10 * (pieces_.size() + 1) > 7 * size) size *= 2;
  table_ = {};
  table_.resize(size, 0);
  const size_t mask = size - 1;
  for (size_t index = 0; index < pieces_.size(); ++index) {
    const Piece& piece = pieces_[index];
    size_t at = HashOf(*rewrites_[piece.rewrite], piece.piece, piece.number_and_end & kFlag) & mask;
    while (table_[at] != 0) at = (at + 1) & mask;
    table_[at] = static_cast<uint32_t>(index + 1);
  }
}

void WrittenPieces::Reserve(size_t parts, size_t pages) {
  pieces_.reserve(pieces_.size() + parts);
  rewrites_.reserve(rewrites_.size() + parts);
  array_entries_.reserve(array_entries_.size() + parts);
  arrays_.reserve(arrays_.size() + pages);
}

ObjectId WrittenPieces::Note(const std::shared_ptr<const ContentRewrite>& rewrite, uint32_t piece,
                             bool pdfa_end, const Reserver& reserve) {
  Grow();
  const uint32_t end = pdfa_end ? kFlag : 0;
  const size_t mask = table_.size() - 1;
  size_t at = HashOf(*rewrite, piece, end) & mask;
  for (; table_[at] != 0; at = (at + 1) & mask) {
    const Piece& found = pieces_[table_[at] - 1];
    if (Same(found, *rewrite, piece, end))
      return {static_cast<int>(found.number_and_end & ~kFlag), 0};
  }
  const ObjectId id = reserve();
  // The pieces of a rewrite come one after another: it is kept once for all of them, or nearly.
  if (rewrites_.empty() || rewrites_.back() != rewrite) rewrites_.push_back(rewrite);
  pieces_.push_back(
      {static_cast<uint32_t>(rewrites_.size() - 1), piece, end | static_cast<uint32_t>(id.number)});
  table_[at] = static_cast<uint32_t>(pieces_.size());
  return id;
}

ObjectId WrittenPieces::NoteArray(PdfFile& file, uint32_t& slot, std::span<const ObjectId> entries,
                                  const Reserver& reserve) {
  std::optional<ObjectId> id;
  if (slot != 0) {
    const ObjectId before{static_cast<int>(arrays_[slot - 1].number_and_dropped & ~kFlag), 0};
    if (!file.root_objects().FindReference(before)) id = before;
    DropArray(slot);
  }
  if (!id) id = reserve();
  const size_t begin = array_entries_.size();
  for (const ObjectId entry : entries) {
    if (entry.generation == 0) {
      array_entries_.push_back(static_cast<uint32_t>(entry.number));
    } else {
      array_entries_.push_back(static_cast<uint32_t>(entry.number) | kFlag);
      array_entries_.push_back(static_cast<uint32_t>(entry.generation));
    }
  }
  arrays_.push_back(
      {static_cast<uint32_t>(id->number), static_cast<uint32_t>(array_entries_.size() - begin)});
  slot = static_cast<uint32_t>(arrays_.size());
  return *id;
}

void WrittenPieces::Clear() {
  // Given back, not only emptied: a document read again may hold nothing of the kind.
  pieces_ = {};
  rewrites_ = {};
  table_ = {};
  arrays_ = {};
  array_entries_ = {};
}

void WrittenPieces::DropArray(uint32_t& slot) {
  if (slot != 0) arrays_[slot - 1].number_and_dropped |= kFlag;
  slot = 0;
}

Status WrittenPieces::WriteArrays(PdfFile& file, PdfOutput& out,
                                  std::vector<XRefEntry>& entries) const {
  size_t begin = 0;
  for (const Array& array : arrays_) {
    const size_t end = begin + array.length;
    const ObjectId id{static_cast<int>(array.number_and_dropped & ~kFlag), 0};
    if (array.number_and_dropped & kFlag || file.root_objects().FindReference(id)) {
      begin = end;
      continue;
    }
    entries.push_back({id, out.position()});
    out.Append(id.number, " 0 obj\n[");
    // Lines of some 200 bytes at most, as ISO 32000-1, 7.5.1 would have them.
    for (size_t at = begin, count = 0; at < end; ++at, ++count) {
      const uint32_t number = array_entries_[at];
      const int generation = number & kFlag ? static_cast<int>(array_entries_[++at]) : 0;
      out.Append(count == 0        ? ""
                 : count % 16 == 0 ? "\n"
                                   : " ",
                 static_cast<int>(number & ~kFlag), ' ', generation, " R");
    }
    out.Append("]\nendobj\n");
    VM_TRY(out.FlushIfFull());
    begin = end;
  }
  return Status::Ok();
}

Status WrittenPieces::WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) {
  // Grown once: doubling would hold the entries two times over and then three, for a moment.
  entries.reserve(entries.size() + pieces_.size() + arrays_.size());
  for (const Piece& piece : pieces_) {
    const ObjectId id{static_cast<int>(piece.number_and_end & ~kFlag), 0};
    // An object of the file under the number, read from what an earlier save wrote, stands.
    if (file.root_objects().FindReference(id)) continue;
    entries.push_back({id, out.position()});
    const ContentRewrite& rewrite = *rewrites_[piece.rewrite];
    VM_TRY(WritePieceObject(file, out, id, rewrite.Deflated(piece.piece), rewrite.Size(piece.piece),
                            (piece.number_and_end & kFlag) != 0));
  }
  return WriteArrays(file, out, entries);
}

}  // namespace vellumark
