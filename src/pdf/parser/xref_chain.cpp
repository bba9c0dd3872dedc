#include <algorithm>
#include <set>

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
  if (!usable || file_.xref_table_.Count() == 0) {
    file_.xref_table_.RemoveAll();
    VM_TRY(RebuildXRefTable());
  }
  if (!file_.trailer_ || !As<PdfReference>(file_.trailer_->FindEntry("Root"))) {
    return file_.SetError(error::kBadTrailer, "Bad document trailer.");
  }
  VM_TRY(BuildRootList({}));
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
    if (!number || !number->IsInteger()) return Status::Ok();
    previous = number->GetInteger();
  }
  usable = true;
  if (!is_stream) VM_TRY(CheckClassicSection(section, offset, previous, usable));

  XRefSection hybrid;
  const int hybrid_offset = section.trailer->FindInteger("XRefStm");
  if (hybrid_offset > 0) status = ReadXRefStreamAt(hybrid_offset, hybrid);
  VM_TRY(IgnoreDamage(status));
  usable &= status.ok();
  // Sections that overlap could have the same bytes read over and over.
  const auto rows = std::ssize(section.entries) + std::ssize(hybrid.entries);
  if (!limits_.AllowSearch(rows + parser.lexer().position() - offset, input().GetSize()))
    usable = false;

  int max_number = -1;
  for (const auto* entries : {&section.entries, &hybrid.entries}) {
    for (const XRefEntry& entry : *entries) max_number = std::max(max_number, entry.id.number);
  }
  file_.xref_table_.Reserve(max_number, section.entries.size() + hybrid.entries.size());
  // A hybrid file lists its compressed objects as free, for readers that know no XRefStm.
  for (const XRefEntry& entry : section.entries) {
    if (!entry.IsFree()) file_.xref_table_.Add(entry);
  }
  for (const XRefEntry& entry : hybrid.entries) file_.xref_table_.Add(entry);
  for (const XRefEntry& entry : section.entries) {
    if (entry.IsFree()) file_.xref_table_.Add(entry);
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
  auto* stream = As<PdfStream>(&object->value());
  return stream ? ReadXRefStream(*stream, file_.inflate_budget(), section) : Status::Ok();
}

/// After a rebuild the references that exist stay, with whatever was edited through them.
Status ObjectLoader::BuildRootList(const XRefTable& already_listed) {
  std::vector<XRefEntry> entries = file_.xref_table_.SortedEntries();
  std::erase_if(entries, [&](const XRefEntry& entry) {
    const XRefEntry* old = already_listed.Find(entry.id);
    return entry.IsFree() || (old && !old->IsFree()) || file_.root_objects_.Contains(entry.id);
  });
  VM_TRY(CheckSharedOffsets(entries));
  file_.root_objects_.Reserve(file_.xref_table_.GetMaxObjectNumber(), entries.size());
  for (const bool compressed : {false, true}) {
    for (const XRefEntry& entry : entries) {
      if (entry.IsFree() || entry.IsInObjectStream() != compressed) continue;
      VM_TRY(file_.root_objects_.Append(entry.id));
    }
  }
  return Status::Ok();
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
  int offset = 0;
  VM_TRY(file_.trailer_->GetInteger("XRefStm", offset));
  if (offset <= 0) return Status::Ok();
  for (const XRefEntry& entry : file_.xref_table_.SortedEntries()) {
    if (entry.offset != offset) continue;
    PdfIndirectObject* object = nullptr;
    if (auto* reference = file_.root_objects_.FindReference(entry.id))
      VM_TRY(reference->Resolve(object));
    file_.flags_.has_hybrid_stream = object != nullptr;
    break;
  }
  return Status::Ok();
}

}  // namespace vellumark
