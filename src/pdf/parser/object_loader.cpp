/*
 * Turns an object id into a parsed object by way of the cross-reference table. An entry leads
 * either to an offset in the input, where an ObjectParser reads the object, or to an object
 * stream, which is decoded once and then kept with its index. The object numbers in loading_ bound
 * the nesting and break cycles, and a syntax error in the outermost load can set off a rebuild of
 * the table. A rebuild swaps the table and drops the caches derived from it, after which the same
 * id is looked up again. An object that cannot be found gives an OK status with a null result, so
 * callers must check both.
 */
#include "pdf/parser/object_loader.h"

#include <algorithm>
#include <utility>

#include "core/configurable_object.h"
#include "pdf/parser/eof_marker.h"
#include "pdf/parser/xref_scan.h"

namespace vellumark {
namespace {

/// A stream needs its Length, that may lie in an object stream, and so on; but not for long.
constexpr size_t kMaxNestedLoads = 32;

/// Sound syntax that is not the expected object is reported as it is.
bool CallsForRebuild(Status status) {
  return IsSyntaxError(status) && status != error::kIndirectObjectExpected &&
         status != error::kWrongObjectAtOffset;
}

// Keeps a number in the list for one scope. Marks nest strictly, so popping the last element
// removes the mark's own number, on error returns as well.
class LoadingMark {
 public:
  LoadingMark(std::vector<int>& loading, int number) : loading_(loading) {
    loading.push_back(number);
  }
  ~LoadingMark() { loading_.pop_back(); }

 private:
  std::vector<int>& loading_;
};

}  // namespace

Status ObjectLoader::IndirectObjectExpected() const {
  return file_.SetError(error::kIndirectObjectExpected, "Indirect object expected.");
}

Status ObjectLoader::BadObjectStream() const {
  return file_.SetError(error::kBadObjectStream, "Invalid object stream.");
}

// The exchange stands last in the condition, so a success, another kind of error or a nested load
// leaves the single rebuild attempt unspent. It is spent before the rebuild begins, so a rebuild
// that fails is not tried again.
Status ObjectLoader::LoadIndirectObject(ObjectId id, PdfIndirectObject*& out) {
  const Status status = LoadListedObject(id, out);
  // Only the outermost load may replace the table, since the others are in the middle of using it.
  if (!CallsForRebuild(status) || !loading_.empty() || !std::exchange(may_rebuild_, false)) {
    return status;
  }
  // The list stops following the table that is about to be replaced.
  file_.root_objects_.Materialize();
  // A copy, because the rebuild moves a new table into place and BuildRootList still needs to know
  // what the old one had listed.
  const XRefTable old_table = file_.xref_table_;
  // What a reader skimmed must be what it would have read at once, from where this table says.
  file_.LoadSkimmedObjects();
  VM_TRY(RebuildXRefTable());
  VM_TRY(BuildRootList(old_table));
  return LoadListedObject(id, out);
}

Status ObjectLoader::LoadListedObject(ObjectId id, PdfIndirectObject*& out) {
  out = nullptr;
  const std::optional<XRefEntry> entry = file_.FindXRefEntry(id);
  if (!entry) return Status::Ok();

  // With 32 loads in progress the next is refused. A number already in the list means a cycle: if
  // 7 needs 9 and 9 needs 7, the second 7 fails here instead of recursing. Generations are not
  // compared.
  if (loading_.size() >= kMaxNestedLoads || IsLoading(id.number)) {
    if (entry->IsInObjectStream()) return BadObjectStream();
    return file_.SetError(error::kIllegalStreamDictionary, "Illegal stream dictionary.");
  }
  // Must come after the check above, which would otherwise find this load's own number.
  const LoadingMark mark(loading_, id.number);
  return entry->IsInObjectStream() ? GetObjectFromObjectStream(*entry, out)
                                   : LoadAtOffset(*entry, out);
}

Status ObjectLoader::LoadAtOffset(const XRefEntry& entry, PdfIndirectObject*& out) {
  // An offset of zero or less, or one at or behind the end of the input, counts as an absent
  // object and not as an error.
  if (entry.offset < 1 || entry.offset >= input().GetSize()) return Status::Ok();
  ObjectParser parser = ParserAt(entry.offset);
  std::optional<ObjectId> id;
  VM_TRY(parser.ReadObjectId(id));
  if (!id) return IndirectObjectExpected();
  // The id in the file must match the entry in both number and generation. This error is one that
  // CallsForRebuild leaves out, so it reaches the caller without a rebuild.
  if (*id != entry.id) {
    return file_.SetError(
        error::kWrongObjectAtOffset,
        Concat("Possible error in Xref table: indirect expected ", entry.id.number, ':',
               entry.id.generation, ", got ", id->number, ':', id->generation));
  }
  Token keyword;
  VM_TRY(parser.lexer().Next(keyword));
  if (keyword.type != TokenType::kObj) return IndirectObjectExpected();
  return parser.ParseIndirectObject(*id, keyword, out);
}

// Decodes the stream and reads its index, which is N pairs of object number and offset, the
// offsets counted from First. A count of zero or less leaves the index empty.
Status ObjectLoader::OpenObjectStream(PdfStream& stream, ObjectStream& out) {
  const PdfDictionary& dictionary = stream.dictionary();
  ShortString type;
  int count = 0;
  int first = 0;
  VM_TRY(dictionary.RequireName("Type", type));
  if (type != "ObjStm") return BadObjectStream();
  VM_TRY(dictionary.RequireInteger("N", count));
  VM_TRY(dictionary.RequireInteger("First", first));
  PdfHelpers::InflateBudget& budget = file_.inflate_budget();
  const size_t limit = budget.LimitForStructure(stream);
  bool overran = false;
  const Status status = stream.GetDecodedData(out.data, limit, &overran);
  // Booked before the status is looked at, so that a failed decode also uses up budget.
  budget.SpendOnStructure(overran, limit, out.data.size());
  VM_TRY(status);

  PdfDataStream data(file_.owner());
  data.OpenView(out.data);
  Lexer lexer(data, 0, limits_, file_);
  Token number;
  Token offset;
  for (int i = 0; i < count; ++i) {
    VM_TRY(lexer.Next(number));
    VM_TRY(lexer.Next(offset));
    if (!number.IsInteger() || !offset.IsInteger()) return BadObjectStream();
    // With a First of 20 and an offset of 15 the object starts at 35. The sum is made in 64 bits
    // so that two large integers cannot overflow, and a negative offset shows as a start before
    // First.
    const int64_t start = int64_t{first} + offset.GetInteger();
    if (first < 0 || start < first || start > data.GetSize()) return BadObjectStream();
    // If a number is listed twice, the first pair wins.
    out.offsets.try_emplace(number.GetInteger(), start);
  }
  return Status::Ok();
}

Status ObjectLoader::GetObjectFromObjectStream(const XRefEntry& entry, PdfIndirectObject*& out) {
  if (file_.flags_.skip_object_streams) return Status::Ok();
  auto found = object_streams_.find(entry.stream_number);
  if (found == object_streams_.end()) {
    PdfReference* reference = file_.root_objects_.FindReference({entry.stream_number, 0});
    PdfObject* value = nullptr;
    if (reference) VM_TRY(reference->GetValue(value));
    auto* stream = As<PdfStream>(value);
    if (!stream) return Status::Ok();

    ObjectStream opened;
    opened.status = OpenObjectStream(*stream, opened);
    // The text is saved at once, since a later error may replace it; each further request for this
    // stream then reports the same failure without decoding again.
    if (!opened.status.ok() && file_.owner()) opened.error_text = file_.owner()->last_error_text();
    found = object_streams_.insert_or_assign(entry.stream_number, std::move(opened)).first;
  }
  ObjectStream& stream = found->second;
  if (!stream.status.ok()) return file_.SetError(stream.status, stream.error_text);
  const auto offset = stream.offsets.find(entry.id.number);
  if (offset == stream.offsets.end()) return Status::Ok();

  // Objects that overlap could otherwise multiply the data without end.
  PdfDataStream data(file_.owner());
  data.OpenView(stream.data);
  // A fresh ParseLimits makes this a limit for one stream, apart from the searches booked in
  // limits_. For data of 1 MiB it allows about 64 MiB of parsing in total, since the sum divided
  // by 32 may reach the size plus 1 MiB.
  if (!ParseLimits().AllowSearch(stream.parsed_bytes, data.GetSize())) return BadObjectStream();
  ObjectParser parser(file_, data, offset->second, limits_, nullptr);
  PdfObject* value = nullptr;
  const Status status = parser.ReadObject(value);
  // Counted before the status is checked, so failed parses add to the total too.
  stream.parsed_bytes += parser.lexer().position() - offset->second;
  if (!status.ok() || !value) return status;

  // Unless the trailing text is exactly one line break, a line break is appended: a single space
  // becomes a space and a line break.
  if (const auto space = value->trailing_text(); space != file_.line_break()) {
    value->set_trailing_text(Concat(space, file_.line_break()));
  }
  out = &file_.Adopt<PdfIndirectObject>(entry.id, *value);
  out->set_object_stream_number(entry.stream_number);
  return Status::Ok();
}

void ObjectLoader::ForgetFailedObjectStreams() {
  // Streams that opened well keep their decoded data; a failed one is decoded again when next
  // asked for.
  std::erase_if(object_streams_, [](const auto& item) { return !item.second.status.ok(); });
}

bool ObjectLoader::PlacesObjectWithin(int64_t from, int64_t to) {
  if (!placed_offsets_) {
    std::vector<int64_t> offsets;
    for (const XRefEntry& entry : file_.xref_table_.SortedEntries()) {
      if (!entry.IsFree() && !entry.IsInObjectStream()) offsets.push_back(entry.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    placed_offsets_ = std::move(offsets);
  }
  // With offsets 15, 120 and 300, the range from 100 to 120 finds 120 and answers false, while 100
  // to 121 answers true.
  const auto first = std::lower_bound(placed_offsets_->begin(), placed_offsets_->end(), from);
  return first != placed_offsets_->end() && *first < to;
}

/// A damaged table is rebuilt from a scan of the whole file; what the scan did not reach stays.
Status ObjectLoader::RebuildXRefTable() {
  if (input().GetSize() == 0) {
    return file_.SetError(error::kEmptyDocument, "The input document is empty.");
  }
  XRefScan scan;
  VM_TRY(ScanForObjects(file_, limits_, scan));
  const Status status = scan.status;
  bool complete = status.ok();
  // A scan that stopped early is still of use if it found an intact revision and stopped on a
  // syntax error that is not fatal. The result counts as complete if no end-of-file marker turns
  // up behind the stop.
  if (!complete) {
    bool intact = false;
    VM_TRY(HasIntactRevision(input(), scan, intact));
    if (!intact || scan.fatal || !IsSyntaxError(status)) return status;
    std::optional<EofMarker> later;
    VM_TRY(FindLastEofMarker(input(), input().GetSize(), scan.stop_offset, later));
    complete = !later;
  }

  // What the scan did not reach stays as the sections had it, and fails when it is needed.
  for (const XRefEntry& entry : file_.xref_table_.SortedEntries()) {
    // After a scan that ran to the end, just the free entries are carried over from the old table.
    if (!status.ok() && entry.offset > scan.stop_offset) scan.table.Replace(entry);
    if (!status.ok() || entry.IsFree()) scan.table.Add(entry);
  }
  for (const XRefEntry& entry : scan.claimed.SortedEntries()) scan.table.Add(entry);
  file_.xref_table_ = std::move(scan.table);
  // Both caches were derived from the old table, and keeping them would answer with its offsets
  // and streams.
  placed_offsets_.reset();
  object_streams_.clear();

  if (!file_.trailer_ && scan.trailer_offset >= 0) {
    PdfObject* trailer = nullptr;
    VM_TRY(ParserAt(scan.trailer_offset).ReadObject(trailer));
    file_.trailer_ = As<PdfDictionary>(trailer);
  }
  PdfFileFlags& flags = file_.flags_;
  flags.needs_full_rewrite = flags.table_rebuilt = true;
  flags.recovered_in_part = !complete;
  // These two flags are merged, so what was already known before the rebuild is not lost.
  flags.uses_xref_streams |= scan.uses_xref_streams;
  flags.has_object_streams |= scan.has_object_streams;
  return Status::Ok();
}

}  // namespace vellumark
