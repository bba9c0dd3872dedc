#include <algorithm>
#include <set>

#include "pdf/numbers.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/eof_marker.h"
#include "pdf/parser/object_loader.h"

namespace vellumark {
namespace {

constexpr int64_t kNoPrevious = -1;

/// Damage is left to the scan of the file. An input that cannot be read is not damaged, and a scan
/// might find another document than the one that the sections describe.
Status IgnoreDamage(Status status) {
  return status == error::kReadFailed || status == error::kSeekFailed ? status : Status::Ok();
}

}  // namespace

Status ObjectLoader::Load() {
  VM_TRY(input().Seek(0));
  VM_TRY(ReadHeader());
  bool usable = false;
  VM_TRY(ReadXRefChain(usable));
  if (!usable || file_.xref_table_.empty()) {
    file_.xref_table_.RemoveAll();
    VM_TRY(RebuildXRefTable());
  }
  if (!file_.trailer_ || !As<PdfReference>(file_.trailer_->FindEntry("Root"))) {
    return file_.SetError(error::kBadTrailer, "Bad document trailer.");
  }
  VM_TRY(BuildRootList({}));
  placed_offsets_.reset();
  may_rebuild_ = !file_.flags_.table_rebuilt;
  return FindHybridXRefStream();
}

Status ObjectLoader::ReadHeader() {
  constexpr std::string_view kPrefix = "PDF-";
  ObjectParser parser = ParserAt(0);
  Token token;
  if (parser.lexer().Next(token).ok() && token.type == TokenType::kComment) {
    const std::string_view text = PdfHelpers::TrimBlanks(token.text.view().substr(1));
    if (text.starts_with(kPrefix)) file_.version_.Assign(text.substr(kPrefix.size()));
  }
  // The comment of high bytes on the second line tells transfer programs that the file is binary
  // (ISO 32000-1, 7.5.2). It says nothing of the layout: a file without it is appended to.
  if (file_.version_.empty()) file_.flags_.needs_full_rewrite = true;
  return IgnoreDamage(parser.lexer().status());
}

/// Damage that a scan of the file may get around is no failure: it leaves `usable` false.
Status ObjectLoader::ReadXRefChain(bool& usable) {
  std::optional<EofMarker> marker;
  VM_TRY(FindLastEofMarker(input(), input().GetSize(), 0, marker));
  if (!marker) return Status::Ok();
  file_.flags_.needs_full_rewrite |= marker->damaged;
  VM_TRY(ReadStartXRef(input(), *marker, file_.startxref_));
  if (file_.startxref_ < 0) return Status::Ok();

  std::set<int64_t> visited;
  for (int64_t offset = file_.startxref_; visited.insert(offset).second;) {
    int64_t previous = kNoPrevious;
    VM_TRY(ReadSection(offset, previous, usable));
    if (!usable || previous <= 0) return Status::Ok();
    offset = previous;
  }
  return file_.SetError(error::kBadCrossReference, "Cycle previous cross-reference.");
}

Status ObjectLoader::ReadSection(int64_t offset, int64_t& previous, bool& usable) {
  usable = false;
  // The section's entries join the table at its end.
  placed_offsets_.reset();
  ObjectParser parser = ParserAt(offset);
  Token first;
  if (!parser.lexer().Next(first).ok()) return IgnoreDamage(parser.lexer().status());
  XRefSection section;
  const bool is_stream = first.type == TokenType::kNumber;
  Status status = Status::Ok();
  if (is_stream) {
    status = ReadXRefStreamAt(offset, section);
  } else if (first.type == TokenType::kXRef || first.type == TokenType::kTrailer) {
    status = ReadXRefSection(parser, first.type, section);
  }
  if (!status.ok()) return IgnoreDamage(status);
  // An offset that holds no section is a broken chain like any other: the scan of the file
  // finds the objects, as other readers do.
  if (!section.trailer) return Status::Ok();
  file_.flags_.uses_xref_streams |= is_stream;
  if (!file_.trailer_) file_.trailer_ = section.trailer;
  if (first.type == TokenType::kTrailer) return Status::Ok();

  if (PdfObject* value = section.trailer->FindEntry("Prev")) {
    const auto* number = As<PdfNumber>(value);
    // ISO 32000-1, 7.5.5: Prev is a byte offset, which lies past 2^31 in a large file.
    const auto prev = number ? PdfHelpers::ParseLongInteger(number->raw_text()) : std::nullopt;
    if (!prev) return Status::Ok();
    previous = *prev;
  }
  usable = true;
  if (!is_stream) VM_TRY(CheckClassicSection(section, offset, previous, usable));

  XRefSection hybrid;
  const auto* hybrid_number = section.trailer->Find<PdfNumber>("XRefStm");
  const int64_t hybrid_offset = hybrid_number ? hybrid_number->GetInteger64() : 0;
  if (hybrid_offset > 0) status = ReadXRefStreamAt(hybrid_offset, hybrid);
  hybrid.ReadLines();
  VM_TRY(IgnoreDamage(status));
  usable &= status.ok();
  // Sections that overlap could have the same bytes read over and over.
  const auto rows = section.rows() + hybrid.rows();
  if (!limits_.AllowSearch(rows + parser.lexer().position() - offset, input().GetSize()))
    usable = false;

  XRefTable& table = file_.xref_table_;
  if (section.described()) {
    // The largest section described is read an entry at a time, when one is asked for; mostly
    // that is the file's first and only large one.
    const XRefLines* base = table.base();
    if (!base || section.lines.rows > base->rows) {
      table.SetBase(std::move(section.lines), hybrid.entries);
      return Status::Ok();
    }
    section.ReadLines();
  }

  int max_number = -1;
  for (const auto* entries : {&section.entries, &hybrid.entries}) {
    for (const XRefEntry& entry : *entries) max_number = std::max(max_number, entry.id.number);
  }
  table.Reserve(max_number, section.entries.size() + hybrid.entries.size());
  // A hybrid file lists its compressed objects as free, for readers that know no XRefStm.
  for (const XRefEntry& entry : section.entries) {
    if (!entry.IsFree()) table.Add(entry);
  }
  for (const XRefEntry& entry : hybrid.entries) table.Add(entry);
  for (const XRefEntry& entry : section.entries) {
    if (entry.IsFree()) table.Add(entry);
  }
  return Status::Ok();
}

Status ObjectLoader::CheckClassicSection(const XRefSection& section, int64_t offset,
                                         int64_t previous, bool& usable) {
  constexpr int64_t kMarkerDistance = 16;
  file_.flags_.needs_full_rewrite |=
      section.has_irregular_line || (section.subsections > 1 && previous == kNoPrevious);
  // A line that is no entry (prose, a blank line) is damage like a bad number: the scan of the
  // file mends it.
  usable = !section.has_bad_number && !section.has_bad_line;
  if (!usable || !section.has_empty_subsection) return Status::Ok();

  // An empty table is believable only where nothing was written that it should list: straight after
  // the previous revision, or as the second section of a hybrid update.
  std::optional<EofMarker> marker;
  VM_TRY(FindLastEofMarker(input(), offset, offset - kMarkerDistance, marker));
  if (marker) {
    file_.flags_.hybrid_update_pair |=
        offset == file_.startxref_ && As<PdfNumber>(section.trailer->FindEntry("XRefStm"));
    return Status::Ok();
  }
  if (previous > 0) VM_TRY(FindLastEofMarker(input(), offset, previous, marker));
  usable = previous > 0 && !marker;
  return Status::Ok();
}

/// Leaves `section` without a trailer when no stream object lies at `offset`.
Status ObjectLoader::ReadXRefStreamAt(int64_t offset, XRefSection& section) {
  ObjectParser parser = ParserAt(offset);
  std::optional<ObjectId> id;
  Token keyword;
  VM_TRY(parser.ReadObjectId(id));
  VM_TRY(parser.lexer().Next(keyword));
  if (!id || keyword.type != TokenType::kObj) return Status::Ok();
  PdfIndirectObject* object = nullptr;
  VM_TRY(parser.ParseIndirectObject(*id, keyword, object));
  xref_stream_ids_.insert_or_assign(offset, *id);
  auto* stream = As<PdfStream>(&object->value());
  return stream ? ReadXRefStream(*stream, file_.inflate_budget(), section) : Status::Ok();
}

/// After a rebuild the references that exist stay, with whatever was edited through them.
Status ObjectLoader::BuildRootList(const XRefTable& already_listed) {
  RootObjectList& listed = file_.root_objects_;
  if (already_listed.empty() && listed.Count() == 0 && OffsetsAreDistinct()) {
    listed.ListTable();
    return Status::Ok();
  }
  std::vector<XRefEntry> entries = file_.xref_table_.SortedEntries();
  std::erase_if(entries, [&](const XRefEntry& entry) {
    const std::optional<XRefEntry> old = already_listed.Find(entry.id);
    return entry.IsFree() || (old && !old->IsFree()) || listed.Contains(entry.id);
  });
  VM_TRY(CheckSharedOffsets(entries));
  listed.Reserve(file_.xref_table_.GetMaxObjectNumber(), entries.size());
  for (const bool compressed : {false, true}) {
    for (const XRefEntry& entry : entries) {
      if (entry.IsFree() || entry.IsInObjectStream() != compressed) continue;
      VM_TRY(listed.Append(entry.id));
    }
  }
  return Status::Ok();
}

/// Whether no two entries that place an object inside the file share an offset, told without a
/// list of the entries: the base's offsets rise, and the few entries beside it lie apart from those
/// and from one another. False leaves the question to CheckSharedOffsets.
bool ObjectLoader::OffsetsAreDistinct() const {
  const XRefTable& table = file_.xref_table_;
  const XRefLines* base = table.base();
  if (!base || !base->offsets_rise) return false;
  const int64_t size = input().GetSize();
  std::vector<int64_t> offsets;
  bool apart = true;
  table.ForEachOutsideBase([&](const XRefEntry& entry) {
    if (entry.offset <= 0 || entry.offset >= size) return;
    offsets.push_back(entry.offset);
    apart &= entry.offset < base->min_offset || entry.offset > base->max_offset;
  });
  std::sort(offsets.begin(), offsets.end());
  return apart && std::adjacent_find(offsets.begin(), offsets.end()) == offsets.end();
}

/// Of entries with the same offset, frees all but the one whose object really lies there.
Status ObjectLoader::CheckSharedOffsets(std::vector<XRefEntry>& entries) {
  PointerList<XRefEntry> sorted;
  for (XRefEntry& entry : entries) {
    if (entry.offset > 0 && entry.offset < input().GetSize()) sorted.push_back(&entry);
  }
  const auto by_offset = [](auto* a, auto* b) { return a->offset < b->offset; };
  // Writers mostly number their objects in the order in which they put them down.
  if (!std::is_sorted(sorted.begin(), sorted.end(), by_offset)) {
    std::stable_sort(sorted.begin(), sorted.end(), by_offset);
  }

  for (size_t first = 0, last = 0; first < sorted.size(); first = last) {
    while (last < sorted.size() && sorted[last]->offset == sorted[first]->offset) ++last;
    if (last == first + 1) continue;
    std::optional<ObjectId> id;
    VM_TRY(ParserAt(sorted[first]->offset).ReadObjectId(id));
    if (!id) return IndirectObjectExpected();
    for (size_t i = first; i < last; ++i) {
      if (sorted[i]->id != *id) sorted[i]->offset = 0;
    }
  }
  return Status::Ok();
}

Status ObjectLoader::FindHybridXRefStream() {
  PdfNumber* number = nullptr;
  VM_TRY(file_.trailer_->GetValue("XRefStm", number));
  const int64_t offset = number ? number->GetInteger64() : 0;
  if (offset <= 0) return Status::Ok();
  std::optional<XRefEntry> found;
  // Where no two entries share an offset inside the file, the entry of the stream that was read
  // there is the only one with its offset.
  const auto read = xref_stream_ids_.find(offset);
  if (read != xref_stream_ids_.end() && file_.root_objects_.lists_table() &&
      offset < input().GetSize()) {
    found = file_.xref_table_.Find(read->second);
    if (found && found->offset != offset) found.reset();
  }
  if (!found) {
    for (const XRefEntry& entry : file_.xref_table_.SortedEntries()) {
      if (entry.offset == offset) {
        found = entry;
        break;
      }
    }
  }
  if (!found) return Status::Ok();
  PdfIndirectObject* object = nullptr;
  if (auto* reference = file_.root_objects_.FindReference(found->id))
    VM_TRY(reference->Resolve(object));
  file_.flags_.has_hybrid_stream = object != nullptr;
  return Status::Ok();
}

}  // namespace vellumark
