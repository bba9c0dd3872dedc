#pragma once

// The content streams that an edit gives each page, written by the save from the rewrites that the
// pages hold.

#include <functional>
#include <memory>
#include <span>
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
/// each letter, each under a number reserved for it, and the Contents arrays of the pages that show
/// them: the save writes each from what the pages hold, a deflated stream of some tens of bytes
/// and a list of numbers, in place of objects of the document that would take a kilobyte while the
/// save waits to write them. Some 12 bytes a piece, with a few more for its place in the table
/// that finds it again and four for each entry of an array. Kept for every later save, until the
/// document is read again.
class WrittenPieces final : public ObjectsWrittenOnSave {
 public:
  using Reserver = std::function<ObjectId()>;

  /// The number under which the save writes the piece of the rewrite, with an end of line before
  /// "endstream" for `pdfa_end`: one taken from `reserve` the first time, and the same for every
  /// entry that shows the piece again, or, for a rewrite of several pieces, a piece of the same
  /// bytes, as the letters of a merge that give a field the same text.
  ObjectId Note(const std::shared_ptr<const ContentRewrite>& rewrite, uint32_t piece, bool pdfa_end,
                const Reserver& reserve);
  /// Notes the Contents array of a page whose entries are `entries`, and gives its number: that of
  /// the array noted at `slot` by an earlier save, which this one replaces, unless `file` holds an
  /// object under it; else one from `reserve`. `slot` names the array from then on, 0 none.
  ObjectId NoteArray(PdfFile& file, uint32_t& slot, std::span<const ObjectId> entries,
                     const Reserver& reserve);
  /// Leaves out the array at `slot`, for a page that shows other content now.
  void DropArray(uint32_t& slot);
  /// Room for the pieces and arrays of `pages` pages that show `parts` streams in all, at most,
  /// taken at once: grown by doubling, the lists would be held twice over for a moment.
  void Reserve(size_t parts, size_t pages);
  /// Gives back the table that finds a piece again, once the pages are written; the next save
  /// that notes a piece makes it again.
  void ReleaseTable() { table_ = {}; }
  bool empty() const { return pieces_.empty() && arrays_.empty(); }
  /// Forgets everything, for a document read again.
  void Clear();

  Status WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) override;

 private:
  /// A piece as the save writes it: its rewrite among `rewrites_`, which of its pieces, and the
  /// number with PDF/A's end of line before "endstream" (ISO 19005-1, 6.1.7) in the top bit,
  /// since a number is below 2^31.
  struct Piece {
    uint32_t rewrite = 0;
    uint32_t piece = 0;
    uint32_t number_and_end = 0;
  };
  static constexpr uint32_t kFlag = 0x80000000u;
  /// An array: its number, with the top bit set once it is left out, and how many of
  /// `array_entries_` it takes, from where the one before it ends.
  struct Array {
    uint32_t number_and_dropped = 0;
    uint32_t length = 0;
  };

  static size_t HashOf(const ContentRewrite& rewrite, uint32_t piece, uint32_t end);
  /// Whether `noted` stands for the piece of the rewrite with the end `end` (kFlag or 0).
  bool Same(const Piece& noted, const ContentRewrite& rewrite, uint32_t piece, uint32_t end) const;
  /// Makes the table twice as large once it is past seven tenths full, so that a probe stays
  /// short, or anew after ReleaseTable.
  void Grow();
  Status WriteArrays(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) const;

  std::vector<Piece> pieces_;
  /// The rewrites that the pieces show, each kept alive once for all its pieces that follow one
  /// another.
  std::vector<std::shared_ptr<const ContentRewrite>> rewrites_;
  /// Open addressing over `pieces_`: 1 more than a piece's index, 0 for an empty place; a power of
  /// two long.
  std::vector<uint32_t> table_;
  std::vector<Array> arrays_;
  /// The entries of the arrays, one after another, each a number; a number with the top bit set
  /// has its generation next.
  std::vector<uint32_t> array_entries_;
};

}  // namespace vellumark
