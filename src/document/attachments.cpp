/*
 * Reads the attachments of a document from its name tree and writes new, changed and removed ones
 * back. Loading flattens the tree and turns each usable pair into an EmbeddedFile that points at
 * the document's own objects. A set `names_array` marks an attachment as listed in the tree, and
 * both removal and writing go by it. Writing takes the removed ones out first, then stores each
 * due attachment from the inside out: stream, file specification, tree entry. The tree is tidied
 * once at the end.
 */
#include "document/attachments.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/string_util.h"
#include "document/indirect_objects.h"
#include "document/name_tree.h"
#include "document/object_graph.h"
#include "document/text_entries.h"
#include "pdf/date.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

// Without a Names dictionary the status is Ok and `out` is null, so callers have to test the
// pointer as well as the status.
Status FindTree(const PdfDictionary& catalog, PdfDictionary*& out) {
  VM_TRY(catalog.GetDictionary("Names", out));
  return out ? out->GetDictionary("EmbeddedFiles", out) : Status::Ok();
}

/// Leaves the attachment without a stream if the file specification is of no use.
Status ReadFileSpec(PdfDictionary& spec, EmbeddedFile& file) {
  const std::string_view type = spec.FindName("Type");
  PdfDictionary* streams = nullptr;
  VM_TRY(spec.GetDictionary("EF", streams));
  if (!streams || (type != "Filespec" && type != "F")) return Status::Ok();
  file.unicode_file_name = DocumentHelpers::FindText(spec, "UF");
  // The stream under UF is taken only if the specification also has a UF name; otherwise the one
  // under F is used.
  const bool unicode = !file.unicode_file_name.empty() && streams->HasKey("UF");
  VM_TRY(streams->GetValue(unicode ? "UF" : "F", file.stream));
  if (!file.stream) return Status::Ok();

  file.file_spec = &spec;
  file.file_spec_string = DocumentHelpers::FindText(spec, "F");
  file.description = DocumentHelpers::FindText(spec, "Desc");
  file.af_relationship = spec.FindName("AFRelationship");
  file.subtype = file.stream->dictionary().FindName("Subtype");
  // -1 stands for an unknown size. DescribeStream writes no Size for it, so a missing entry is not
  // turned into a stated 0.
  file.size = -1;
  if (const auto* params = file.stream->dictionary().Find<PdfDictionary>("Params")) {
    const auto* stated = params->Find<PdfNumber>("Size");
    file.size = stated ? stated->GetInteger64() : -1;
    file.check_sum = params->FindString("CheckSum");
    // A date that cannot be parsed does not keep the attachment from loading.
    PdfHelpers::ParsePdfDate(DocumentHelpers::FindText(*params, "CreationDate"), file.creation_date,
                             nullptr)
        .Ignore();
    PdfHelpers::ParsePdfDate(DocumentHelpers::FindText(*params, "ModDate"), file.mod_date, nullptr)
        .Ignore();
  }
  return Status::Ok();
}

/// The dictionary under `key`, added if there is none, and marked for the update.
PdfDictionary& EditDictionary(PdfDictionary& parent, std::string_view key) {
  auto* found = parent.Find<PdfDictionary>(key);
  PdfDictionary& dictionary = found ? *found : parent.AddDictionary(key);
  dictionary.MarkEnclosingChanged();
  return dictionary;
}

// Puts single attachments into the document or takes them out. It holds only references, so the
// document and its catalog must outlive it. Write needs its steps in order: WriteStream gives the
// stream an object number, WriteFileSpec refers to that number, and the tree entry then refers to
// the specification.
class AttachmentWriter {
 public:
  AttachmentWriter(PdfDocument& document, PdfDictionary& catalog)
      : document_(document), catalog_(catalog) {}

  void Remove(const OwnedList<EmbeddedFile>& files);
  Status Write(EmbeddedFile& file, size_t index);

 private:
  Status WriteStream(EmbeddedFile& file);
  Status InflateCapture(EmbeddedFile& file, std::shared_ptr<PdfDataStream>& out, int64_t& offset,
                        int64_t& length);
  void DescribeStream(EmbeddedFile& file, PdfDictionary& dictionary) const;
  Status WriteFileSpec(const EmbeddedFile& file, PdfDictionary& spec) const;
  void Associate(PdfIndirectObject& spec);
  void Dissociate(const PdfDictionary* spec);
  PdfDictionary& GetOrAddIndirect(PdfDictionary& parent, std::string_view key);

  PdfDocument& document_;
  PdfDictionary& catalog_;
};

void AttachmentWriter::Remove(const OwnedList<EmbeddedFile>& files) {
  // Gathered over the whole loop and tested after it: removed attachments may share a stream,
  // which stays reachable until the last of their links is cut.
  PointerList<PdfObject> objects;
  for (const auto& file : files) {
    // Not in the tree, so there is no pair to take out.
    if (!file->names_array) continue;
    RemoveNamePair(*file->names_array, file->file_spec);
    Dissociate(file->file_spec);
    objects.insert(objects.end(), {file->file_spec, file->file_spec->Find("EF"), file->stream});
  }
  // An annotation or another attachment may still need them.
  DropUnreachable(document_.file(), objects);
}

void AttachmentWriter::Associate(PdfIndirectObject& spec) {
  auto* files = catalog_.Find<PdfArray>("AF");
  if (!files) files = &catalog_.AddArray("AF");
  files->Append(PdfReference::Create(spec));
  files->MarkEnclosingChanged();
}

void AttachmentWriter::Dissociate(const PdfDictionary* spec) {
  auto* files = catalog_.Find<PdfArray>("AF");
  // Runs backwards, so that RemoveAt shifts only entries already looked at. Without an AF array it
  // starts at -1 and does nothing. The loop goes on after a match, so repeated entries go too.
  for (int i = files ? files->Count() - 1 : -1; i >= 0; --i) {
    if (files->Find(i) != spec) continue;
    files->RemoveAt(i);
    files->MarkEnclosingChanged();
  }
}

// Unlike EditDictionary, this makes a missing dictionary an object of its own, and it leaves one
// that exists unmarked.
PdfDictionary& AttachmentWriter::GetOrAddIndirect(PdfDictionary& parent, std::string_view key) {
  if (auto* found = parent.Find<PdfDictionary>(key)) return *found;
  PdfDictionary& dictionary = PdfDictionary::Create(document_.file());
  DocumentHelpers::SetIndirectEntry(parent, document_, dictionary, key);
  parent.MarkEnclosingChanged();
  return dictionary;
}

void AttachmentWriter::DescribeStream(EmbeddedFile& file, PdfDictionary& dictionary) const {
  // The date found is stored in the attachment too, so that the object in memory agrees with the
  // ModDate written below.
  if (file.mod_date == DateTime()) file.mod_date = file.SourceModified().value_or(DateTime::Now());
  const bool with_offset = document_.settings().dates_with_offset();
  dictionary.SetName("Subtype",
                     file.subtype.empty() ? "application/octet-stream" : file.subtype.view());
  dictionary.MarkEnclosingChanged();
  PdfDictionary& params = EditDictionary(dictionary, "Params");
  // With an unknown size, a Size entry that is already there stays as it is.
  if (file.size >= 0) params.SetInteger("Size", file.size);
  if (file.creation_date != DateTime()) {
    params.SetString("CreationDate", PdfHelpers::FormatPdfDate(file.creation_date, with_offset));
  }
  params.SetString("ModDate", PdfHelpers::FormatPdfDate(file.mod_date, with_offset));
  if (!file.check_sum.empty()) params.SetString("CheckSum", file.check_sum, StringForm::kHex);
}

Status AttachmentWriter::WriteStream(EmbeddedFile& file) {
  // Only the description may have changed, so the stream keeps its bytes and filters.
  if (file.stream && !file.has_new_source) {
    DescribeStream(file, file.stream->dictionary());
    return Status::Ok();
  }
  const bool deflate = document_.deflates_added_streams();
  std::shared_ptr<PdfDataStream> captured = file.captured();
  int64_t offset = file.captured_offset();
  int64_t length = file.captured_length();
  if (captured && !deflate) VM_TRY(InflateCapture(file, captured, offset, length));
  ByteString data;
  if (!captured) VM_TRY(file.LoadData(data));
  // An existing stream object is filled again rather than replaced, so that references to it stay
  // valid.
  PdfStream& stream = file.stream ? *file.stream : PdfStream::Create(document_.file());
  if (!file.stream) PdfHelpers::CreateStreamDictionary(stream);
  // These describe the old bytes. Left in place, they would have a reader decode the new data with
  // the wrong filter.
  for (const char* key : {"Filter", "DecodeParms", "DL"}) stream.dictionary().RemoveKey(key);
  if (captured) {
    // Copied into the output a piece at a time, and encrypted so where the document is.
    VM_TRY(stream.SetOwnData(std::move(captured), offset, length));
    DescribeStream(file, stream.dictionary());
    // The captured bytes are deflated already, so the filter is only named here; encoding them
    // again would compress them twice.
    if (deflate) stream.dictionary().SetName("Filter", "FlateDecode");
  } else {
    VM_TRY(stream.SetData(std::move(data)));
    DescribeStream(file, stream.dictionary());
    if (deflate) VM_TRY(PdfHelpers::FlateEncodeStream(stream));
  }
  // Plain however a save that encrypts the document compresses its other streams.
  if (!deflate) stream.set_stays_plain(true);
  // This test has to come before `file.stream` is set, or a new stream would never become an
  // object of the document.
  if (!file.stream) document_.AddIndirectObject(stream);
  file.stream = &stream;
  file.has_new_source = false;
  return Status::Ok();
}

// A conversion asked for plain streams, so the bytes that the capture deflated are inflated into
// the spool again, a piece at a time, for the stream to copy.
Status AttachmentWriter::InflateCapture(EmbeddedFile& file, std::shared_ptr<PdfDataStream>& out,
                                        int64_t& offset, int64_t& length) {
  // If a step fails before Commit has succeeded, the destructor of `writer` rolls the spool back
  // to where this copy began.
  CaptureSpool::Writer writer;
  VM_TRY(
      document_.capture_spool().Begin(document_.settings().temp_path, document_.owner(), writer));
  VM_TRY(file.WriteSource(writer.stream()));
  return writer.Commit(out, offset, length);
}

Status AttachmentWriter::WriteFileSpec(const EmbeddedFile& file, PdfDictionary& spec) const {
  // Both texts are converted before the specification is touched, so a failed conversion leaves it
  // unchanged.
  ByteString unicode_name;
  ByteString description;
  VM_TRY(PdfHelpers::ToPdfTextString(file.unicode_file_name, unicode_name));
  VM_TRY(PdfHelpers::ToPdfTextString(file.description, description));
  const std::string_view name = file.file_spec_string.empty()
                                    ? unicode_name.view()
                                    : StringUtil::UpToNul(file.file_spec_string);
  if (!name.empty()) spec.SetString("F", name);
  if (!unicode_name.empty()) spec.SetString("UF", unicode_name);
  // The key is removed, not just skipped, so that clearing the relationship also clears it in an
  // existing specification.
  if (file.af_relationship.empty()) {
    spec.RemoveKey("AFRelationship");
  } else {
    spec.SetName("AFRelationship", file.af_relationship);
  }
  spec.SetString("Desc", description);
  spec.SetName("Type", "Filespec");
  spec.MarkEnclosingChanged();

  PdfDictionary& streams = EditDictionary(spec, "EF");
  // The stream must be an indirect object by now, which is why WriteStream runs first.
  const ObjectId stream = file.stream->EnclosingObject()->id();
  // References that exist are kept, since WriteStream puts new data into the same stream object.
  if (!streams.HasKey("F")) streams.SetReference("F", stream);
  if (!streams.HasKey("UF") && !unicode_name.empty()) streams.SetReference("UF", stream);
  return Status::Ok();
}

Status AttachmentWriter::Write(EmbeddedFile& file, size_t index) {
  VM_TRY(WriteStream(file));
  PdfDictionary& spec = file.file_spec ? *file.file_spec : PdfDictionary::Create(document_.file());
  VM_TRY(WriteFileSpec(file, spec));
  // The old AF entry goes before Associate adds a new one, so that repeated writes do not pile up
  // entries.
  if (file.file_spec && !file.af_relationship.empty()) Dissociate(&spec);
  // A listed attachment without a key loses its pair and counts as unlisted from here on, so the
  // code below enters it again under a new key.
  if (file.names_array && file.tree_key.empty()) {
    RemoveNamePair(*std::exchange(file.names_array, nullptr), &spec);
  }

  // A specification may stand directly in the names array, without an object of its own. If it is
  // still listed it stays there, and no AF entry is made, since that takes a reference. An
  // unlisted one becomes an object here, so `holder` is set whenever InsertNamePair needs it.
  PdfIndirectObject* holder = HolderOf(&spec);
  if (!holder && !file.names_array) holder = &document_.AddIndirectObject(spec);
  file.file_spec = &spec;
  if (holder && !file.af_relationship.empty()) Associate(*holder);
  if (!file.names_array) {
    if (file.tree_key.empty()) file.tree_key = file.file_spec_string;
    // The last resort is the position in the list, so the third attachment gets a key made from 2.
    if (file.tree_key.empty()) file.tree_key = Concat(index);
    PdfDictionary& tree = GetOrAddIndirect(GetOrAddIndirect(catalog_, "Names"), "EmbeddedFiles");
    VM_TRY(InsertNamePair(tree, file.tree_key, holder->id(), file.names_array));
  }
  // Cleared last, so that an attachment whose writing failed is still due at the next attempt.
  file.changed = false;
  return Status::Ok();
}

}  // namespace

// An error part of the way through leaves in `out` the attachments read so far.
Status LoadEmbeddedFiles(const PdfDictionary& catalog, OwnedList<EmbeddedFile>& out) {
  out.clear();
  PdfDictionary* root = nullptr;
  PointerList<PdfDictionary> nodes;
  VM_TRY(FindTree(catalog, root));
  if (root) VM_TRY(FlattenKids({root}, nodes));

  // Nodes may share one Names array; reading it twice would list its attachments twice.
  std::unordered_set<const PdfArray*> seen;
  for (const PdfDictionary* node : nodes) {
    PdfArray* names = nullptr;
    VM_TRY(node->GetArray("Names", names));
    if (!names || !seen.insert(names).second) continue;
    // Keys and values alternate. A last key without a value is ignored: five items give the pairs
    // 0-1 and 2-3.
    for (int i = 0; i + 1 < names->Count(); i += 2) {
      PdfDictionary* spec = nullptr;
      auto file = std::make_unique<EmbeddedFile>(catalog.owner());
      VM_TRY(names->GetItem(i + 1, spec));
      if (spec) VM_TRY(ReadFileSpec(*spec, *file));
      if (!file->stream) continue;
      file->tree_key = GetNameKey(*names, i);
      file->names_array = names;
      out.push_back(std::move(file));
    }
  }
  return Status::Ok();
}

Status WriteEmbeddedFiles(PdfDocument& document, OwnedList<EmbeddedFile>& removed, bool& changed) {
  const OwnedList<EmbeddedFile>& files = document.attachments();
  const auto is_listed = [](const auto& file) { return file->names_array != nullptr; };
  const auto is_due = [](const auto& file) { return file->changed || !file->names_array; };
  // An attachment that was added and removed again without being written has no `names_array`, so
  // it alone causes no update.
  changed = std::any_of(removed.begin(), removed.end(), is_listed) ||
            std::any_of(files.begin(), files.end(), is_due);
  PdfDictionary* catalog = nullptr;
  if (changed) VM_TRY(document.GetCatalog(catalog));
  // Also the way out when nothing is due, since the catalog is then not even looked up.
  if (!catalog) return Status::Ok();

  AttachmentWriter writer(document, *catalog);
  writer.Remove(std::exchange(removed, {}));
  for (size_t i = 0; i < files.size(); ++i) {
    if (is_due(files[i])) VM_TRY(writer.Write(*files[i], i));
  }
  // Looked up only now, because Write may have just created the tree.
  PdfDictionary* tree = nullptr;
  VM_TRY(FindTree(*catalog, tree));
  return tree ? TidyNameTree(*tree) : Status::Ok();
}

}  // namespace vellumark
