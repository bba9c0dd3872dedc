/*
 * Saves a PDF either as an update appended to a copy of the input or as a whole new file. Both
 * paths write objects first and collect an entry with the offset of each, then write a
 * cross-reference section from those entries, and last the startxref that points to it. The
 * trailer dictionary is edited in place along the way, so its keys must be set before the section
 * that carries them is written.
 */
#include "pdf/writer/file_writer.h"

#include <algorithm>
#include <utility>

#include "pdf/objects/characters.h"
#include "pdf/writer/xref_writer.h"

namespace vellumark {
namespace {

Status WriteObject(PdfIndirectObject& object, PdfOutput& out, std::vector<XRefEntry>& entries) {
  // The position is taken before the object is written, since the entry must point to its first
  // byte.
  entries.push_back({object.id(), out.position()});
  VM_TRY(object.Write(out));
  if (object.trailing_text().empty()) out.Append('\n');
  return Status::Ok();
}

Status CopyInput(PdfFile& file, PdfDataStream& target, PdfOutput& out) {
  PdfDataStream& in = *file.input();
  ShortString last;
  VM_TRY(PdfHelpers::CopyStreamRange(in, 0, in.GetSize(), target));
  VM_TRY(in.ReadAt(in.GetSize() - 1, 1, last));
  if (!PdfHelpers::IsLineBreak(last[0])) out.Append('\n');
  out.Append(file.line_break());
  return Status::Ok();
}

Status WriteChangedObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) {
  // By index, because decrypting a stream on its way out can mark further objects.
  for (size_t i = 0; i < file.changed_objects().size(); ++i) {
    // A copy, because the list can grow during this pass and a reference into it might not survive
    // that.
    const ChangedObject record = file.changed_objects()[i];
    PdfReference* reference = file.root_objects().FindReference(record.id);
    PdfIndirectObject* object = nullptr;
    if (reference && record.changed) VM_TRY(reference->Resolve(object));
    if (!reference || (record.changed && !object)) {
      return file.SetError(error::kBadObjectNumber, "Invalid object or generation number.");
    }
    if (object) {
      VM_TRY(WriteObject(*object, out, entries));
    } else {
      // A record not marked as changed has no body to write: its entry carries the id and no
      // offset.
      entries.push_back({record.id});
    }
  }
  return Status::Ok();
}

/// The sections of a repaired file would lead a reader astray, so the update does not chain to them
/// and lists every object itself.
void AddUnchangedEntries(PdfFile& file, std::vector<XRefEntry>& entries) {
  // New entries replace old ones of the same number: if object 7 was at 1200 and is now written at
  // 90500, only 90500 stays. Old offsets remain valid because the input was copied unchanged to
  // the front.
  XRefTable table = file.xref_table();
  for (const XRefEntry& entry : entries) table.Replace(entry);
  entries = table.SortedEntries();
  std::erase_if(entries, [](const XRefEntry& entry) { return entry.id.number <= 0; });
}

/// A cross-reference stream, a classic section with the same entries, and an empty one that names
/// both (ISO 32000-1, 7.5.8.4).
Status WriteHybridPair(PdfFile& file, std::vector<XRefEntry> entries, PdfOutput& out) {
  PdfDictionary& trailer = *file.trailer();
  const int64_t stream_offset = out.position();
  int stream_number = 0;
  VM_TRY(WriteXRefStream(file, entries, out, stream_number));
  // The stream took an object number of its own, so the classic section lists that too, without an
  // offset.
  entries.push_back({{stream_number, kLastGeneration}});

  const int64_t table_offset = out.position();
  VM_TRY(WriteXRefTable(file, std::move(entries), TableForm::kUpdate, out));
  if (file.flags().hybrid_update_pair) WriteStartXRef(table_offset, kCrLf, out);

  // Set only now, because the section above still needs the Prev of the old file. With the stream
  // at 90000, the table at 90400 and the empty section at 91000, startxref says 91000, which leads
  // to 90400 and 90000, and from 90400 to the older sections.
  trailer.SetInteger("XRefStm", stream_offset);
  trailer.SetInteger("Prev", table_offset);
  const int64_t last_offset = out.position();
  VM_TRY(WriteXRefTable(file, {}, TableForm::kUpdate, out));
  WriteStartXRef(last_offset, kCrLf, out);
  return Status::Ok();
}

Status ResolveAll(PdfFile& file) {
  // The switch must not make a rewrite lose objects.
  const bool skip = std::exchange(file.flags().skip_object_streams, false);
  const bool was_rebuilt = file.flags().table_rebuilt;
  // An error ends the loop instead of returning at once, so that the switch is put back on failure
  // too.
  Status status;
  PdfIndirectObject* object = nullptr;
  for (int i = 0; status.ok() && i < file.root_objects().Count(); ++i) {
    status = file.root_objects().GetItem(i)->Resolve(object);
  }
  file.flags().skip_object_streams = skip;
  // A repair on the way may have found what was missing before it.
  return status.ok() && file.flags().table_rebuilt != was_rebuilt ? ResolveAll(file) : status;
}

}  // namespace

Status WriteIncrementalUpdate(PdfFile& file, PdfDataStream& target) {
  PdfOutput out(target);
  std::vector<XRefEntry> entries;
  // Has to come before any other output: it copies straight into `target`, past `out`.
  VM_TRY(CopyInput(file, target, out));
  VM_TRY(WriteChangedObjects(file, out, entries));
  if (ObjectsWrittenOnSave* written = file.written_on_save())
    VM_TRY(written->WriteObjects(file, out, entries));

  const PdfFileFlags& flags = file.flags();
  PdfDictionary& trailer = *file.trailer();
  // Must be worked out before the next line removes the key it looks for.
  const bool hybrid = flags.has_hybrid_stream && trailer.HasKey("XRefStm") && !flags.table_rebuilt;
  trailer.RemoveKey("XRefStm");
  if (flags.table_rebuilt) {
    trailer.RemoveKey("Prev");
    AddUnchangedEntries(file, entries);
  } else {
    trailer.SetValue("Prev", PdfNumber::Create(file, file.startxref()));
  }

  const int64_t offset = out.position();
  // A rebuilt table lists unchanged objects as well, and those inside object streams can be
  // expressed only in a cross-reference stream.
  if (flags.uses_xref_streams || (flags.table_rebuilt && flags.has_object_streams)) {
    int number = 0;
    VM_TRY(WriteXRefStream(file, std::move(entries), out, number));
    WriteStartXRef(offset, file.line_break(), out);
  } else if (hybrid) {
    VM_TRY(WriteHybridPair(file, std::move(entries), out));
  } else {
    VM_TRY(WriteXRefTable(file, std::move(entries), TableForm::kUpdate, out));
    WriteStartXRef(offset, kCrLf, out);
  }
  return out.Flush();
}

Status WriteWholeFile(PdfFile& file, PdfDataStream& target) {
  // The loop below passes over references without a target, so an object not loaded by now would
  // be missing from the new file without an error.
  VM_TRY(ResolveAll(file));
  PdfOutput out(target);
  const std::string_view fallback = file.flags().uses_xref_streams ? "1.5" : "1.4";
  // The second line is a comment of bytes above 127, which marks the file as binary for transfer
  // tools.
  out.Append("%PDF-", file.version().empty() ? fallback : file.version(), file.line_break(),
             "%\xE2\xE3\xCF\xD3", file.line_break());

  std::vector<XRefEntry> entries;
  for (int i = 0; i < file.root_objects().Count(); ++i) {
    PdfIndirectObject* object = file.root_objects().GetItem(i)->target();
    if (!object || object->number() <= 0) continue;
    // No record means the object is untouched and is still written; one that is not marked as
    // changed keeps it out.
    const ChangedObject* record = file.FindChanged(object->id());
    if (!record || record->changed) VM_TRY(WriteObject(*object, out, entries));
  }
  if (ObjectsWrittenOnSave* written = file.written_on_save())
    VM_TRY(written->WriteObjects(file, out, entries));

  // Both keys hold offsets into the old file, which mean nothing in the new one.
  file.trailer()->RemoveKey("XRefStm");
  file.trailer()->RemoveKey("Prev");
  const int64_t offset = out.position();
  VM_TRY(WriteXRefTable(file, std::move(entries), TableForm::kFull, out));
  WriteStartXRef(offset, kCrLf, out);
  return out.Flush();
}

}  // namespace vellumark
