#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/containers.h"
#include "core/owned_object.h"
#include "pdf/document_services.h"
#include "pdf/filters.h"
#include "pdf/objects/object_pool.h"
#include "pdf/objects/root_object_list.h"
#include "pdf/objects/stream.h"
#include "pdf/objects/xref_table.h"
#include "pdf/parser/data_stream.h"
#include "pdf/parser/plain_bytes.h"

namespace vellumark {

class ObjectLoader;
class PdfFile;
class PdfOutput;

enum class SaveMode {
  /// A copy of the input, followed by the changed objects. Signatures stay valid.
  kIncremental = 0,
  /// Every object anew, under one classic cross-reference table.
  kFull = 1,
};

/// What loading found out about a file, and the switches that steer loading and saving.
struct PdfFileFlags {
  /// The layout is not exactly ours, or the version was changed. Most sound files set this: it is a
  /// hint, and no reason to rewrite a signed file.
  bool needs_full_rewrite = false;
  /// The cross-reference data was unusable, and the table comes from a scan of the whole input.
  bool table_rebuilt = false;
  /// That scan met damage and fell back to the revisions before it.
  bool recovered_in_part = false;
  bool uses_xref_streams = false;
  bool has_object_streams = false;
  /// The trailer's XRefStm names an object of the table.
  bool has_hybrid_stream = false;
  /// A hybrid update ends its first section as a revision of its own.
  bool hybrid_update_pair = false;
  /// While set, objects in object streams that are not loaded yet count as missing.
  bool skip_object_streams = false;
};

/// Object ids in order, kept as their numbers alone, four bytes each, but for those whose
/// generation is not 0; a page tree's long Kids lists seldom have one.
class ObjectIdList {
 public:
  size_t size() const { return numbers_.size(); }
  bool empty() const { return numbers_.empty(); }
  ObjectId operator[](size_t index) const {
    int generation = 0;
    if (!generations_.empty()) {
      const auto found = std::lower_bound(
          generations_.begin(), generations_.end(), index,
          [](const std::pair<size_t, int>& item, size_t place) { return item.first < place; });
      if (found != generations_.end() && found->first == index) generation = found->second;
    }
    return {numbers_[index], generation};
  }
  void push_back(ObjectId id) {
    if (id.generation != 0) generations_.emplace_back(numbers_.size(), id.generation);
    numbers_.push_back(id.number);
  }
  void clear() {
    numbers_.clear();
    generations_.clear();
  }
  /// Gives back the room that growing left over, for a list that is kept.
  void ShrinkToFit() {
    numbers_.shrink_to_fit();
    generations_.shrink_to_fit();
  }

 private:
  std::vector<int> numbers_;
  /// By place, rising, for the ids whose generation is not 0.
  std::vector<std::pair<size_t, int>> generations_;
};

/// What a reader learns of the dictionary of an indirect object without making its objects: for
/// each key asked about, the kind of its value and, for the simple ones, the value's text.
struct DictionarySkim {
  enum class Kind : uint8_t { kAbsent, kName, kNumber, kReference, kArray, kOther };
  struct Value {
    Kind kind = Kind::kAbsent;
    /// A name without its slash, or a number as written.
    CompactString text;
    ObjectId reference;
    /// The items of an array, as written, when all are direct numbers.
    std::vector<CompactString> numbers;
    bool only_numbers = true;
    /// The items of an array, when all are references.
    ObjectIdList references;
    bool only_references = true;
  };
  /// In the order of the keys asked about.
  std::vector<Value> values;
};

/// An object that the next save must write or, when it is not `changed`, delete.
struct ChangedObject {
  ObjectId id;
  bool changed = true;
};

/// Objects that a save writes from what their maker holds rather than from objects of the file,
/// such as the small content streams that an edit gives each of many pages: as objects of the file
/// each would take a kilobyte while it waits for the save, and as what the maker holds some bytes.
/// Their numbers are the maker's to reserve, so that no object of the file takes them.
class ObjectsWrittenOnSave {
 public:
  virtual ~ObjectsWrittenOnSave() = default;
  /// Writes each object that the file does not hold under its number, "N G obj ... endobj" and a
  /// line break, noting where it begins in `entries`.
  virtual Status WriteObjects(PdfFile& file, PdfOutput& out, std::vector<XRefEntry>& entries) = 0;
};

/// What a save does to the streams of ObjectsWrittenOnSave, as it does to the document's own
/// streams of content.
class WrittenStreamForm {
 public:
  /// The encryption of the data of a stream written under `id`, made as it is written; null where
  /// the save writes in the clear.
  virtual Status EncryptionFor(ObjectId id, std::unique_ptr<PieceEncryption>& out) = 0;
  /// Whether streams of content are written without filters.
  virtual bool WritesContentDecoded() const = 0;

 protected:
  ~WrittenStreamForm() = default;
};

/// A PDF file at the level of its objects. Loading reads only the cross-reference data; an object
/// is parsed when a reference to it is first resolved.
class PdfFile : public OwnedObject {
 public:
  explicit PdfFile(ConfigurableObject* owner = nullptr);
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;
  ~PdfFile() override;

  /// Forgets everything but the input stream. The objects made so far stay alive.
  void Reset();
  /// Borrowed; it must stay open, and unchanged, as long as the file is used.
  void SetInputStream(PdfDataStream& input) { input_ = &input; }
  PdfDataStream* input() const { return input_; }
  /// Reads the header, the cross-reference sections and the trailer, repairing what it can.
  Status Load();
  /// Writes from offset 0 of `out`, which must not be the input. Sets Prev and Size in the trailer.
  Status Save(PdfDataStream& out, SaveMode mode);

  /// What each save writes beside the objects of the file, until the file is loaded again, whose
  /// input then holds what was written; null for nothing. Borrowed.
  void set_written_on_save(ObjectsWrittenOnSave* objects) { written_on_save_ = objects; }
  ObjectsWrittenOnSave* written_on_save() const { return written_on_save_; }
  /// How a save writes those; null writes them deflated and in the clear. Borrowed.
  void set_written_stream_form(WrittenStreamForm* form) { written_stream_form_ = form; }
  WrittenStreamForm* written_stream_form() const { return written_stream_form_; }

  PdfFileFlags& flags() { return flags_; }
  const PdfFileFlags& flags() const { return flags_; }
  /// Whether this is a hybrid-reference file (ISO 32000-1, 7.5.8.4).
  bool IsHybrid() const;

  /// Set afresh by each Load.
  PdfHelpers::InflateBudget& inflate_budget() { return inflate_budget_; }

  /// Null switches decryption on access off.
  void SetDocumentServices(PdfDocumentServices* services);
  PdfDocumentServices* services() const { return services_; }
  /// Hands the stream to the services' DecryptObject; kPdfInternal without services.
  Status DecryptObject(PdfStream& stream);

  /// What new objects take as their white space; LF after Reset.
  std::string_view line_break() const { return line_break_.view(); }
  void set_line_break(std::string_view text) { line_break_.Assign(text); }

  /// What follows "%PDF-" in the header. Changing it sets needs_full_rewrite.
  std::string_view version() const { return version_; }
  void SetVersion(std::string_view text);
  /// SetVersion, if the version number is below `minimum`.
  void RaiseVersion(int minimum, std::string_view text);
  /// 170 for "1.7"; 0 without a header.
  int GetVersionNumber() const;

  /// That of the newest section; null until the file is loaded.
  PdfDictionary* trailer() const { return trailer_; }
  void set_trailer(PdfDictionary& trailer) { trailer_ = &trailer; }
  /// Null for a file that is not encrypted.
  Status GetEncryptDictionary(PdfDictionary*& out) const;
  /// The offset of the newest section, or -1.
  int64_t startxref() const { return startxref_; }

  XRefTable& xref_table() { return xref_table_; }
  std::optional<XRefEntry> FindXRefEntry(ObjectId id) const { return xref_table_.Find(id); }
  /// Of the table: objects added since the load do not count.
  int GetMaxObjectNumber() const { return xref_table_.GetMaxObjectNumber(); }

  RootObjectList& root_objects() { return root_objects_; }
  /// The object of that name, loaded if need be; null when the file has none.
  Status ResolveObject(ObjectId id, PdfIndirectObject*& out);
  /// Reads the dictionary of an object that is listed and not loaded yet, for `keys` only, without
  /// making its objects. Nothing, and no error, unless loading the object would give a dictionary
  /// without a stream, no error and no change to the flags: the caller then resolves it. Until the
  /// table is rebuilt the object stays what it is now, as it is loaded first.
  std::optional<DictionarySkim> SkimDictionary(ObjectId id, std::span<const std::string_view> keys);
  /// Which of `words` occur as names at the outer level of an indirect dictionary, keys or
  /// values, bit i for words[i], read as text without tokens. Nothing unless the text is so plain
  /// that a key is there only if its name is: a dictionary without strings, comments, escaped
  /// names or a stream, ended by endobj, that SkimDictionary could read. A word that does not
  /// occur is then no key of it. Nothing either for words that are not usable(). Makes no
  /// object. With `not_named`, sets bit i there when some occurrence of words[i] is followed by
  /// anything but a name, so that a key that has no such bit has a direct name for its value.
  std::optional<uint32_t> ScanDictionaryText(ObjectId id, const ScanWords& words,
                                             uint32_t* not_named = nullptr);
  /// Puts a new object on the root list; kPdfInternal when its name is taken.
  Status AddIndirectObject(PdfIndirectObject& object);
  /// The place on the root list of an indirect object, given itself, its value or a reference to
  /// it; else -1.
  Status FindRootIndexOf(PdfObject& object, int& index);

  /// In the order in which they were first marked. A save leaves the list as it is.
  const std::vector<ChangedObject>& changed_objects() const { return changed_objects_; }
  const ChangedObject* FindChanged(ObjectId id) const;
  void RecordChange(ChangedObject change);
  /// Drops the record of that object, so that the next update neither writes nor frees it.
  void ForgetChange(ObjectId id);

  /// The end of the last "%%EOF" line, before its line break, that lies between `floor` and `end`;
  /// the size of the input when there is none.
  Status FindEofMarker(int64_t end, int64_t floor, int64_t& offset);
  /// The ends of the "%%EOF" lines, ascending, and last the size of the input. This is a search for
  /// text, and no proof that a revision ends there.
  Status GetRevisionOffsets(std::vector<int64_t>& out);

  /// Constructs an object in the file's pool. The classes' Create operations are built on this.
  template <typename T, typename... Args>
  T& Adopt(Args&&... args) {
    return pool_.Make<T>(*this, std::forward<Args>(args)...);
  }

 private:
  friend class ObjectLoader;

  void ForgetStructure();
  Status RequireInput() const;
  /// Loads the objects that readers skimmed, before a rebuild of the table can move them.
  void LoadSkimmedObjects();
  void NoteSkimmed(ObjectId id);

  PdfDataStream* input_ = nullptr;
  PdfDocumentServices* services_ = nullptr;
  ObjectsWrittenOnSave* written_on_save_ = nullptr;
  WrittenStreamForm* written_stream_form_ = nullptr;
  PdfFileFlags flags_;
  PdfHelpers::InflateBudget inflate_budget_;
  ShortString version_;
  CompactString line_break_{"\n"};
  int64_t startxref_ = -1;
  PdfDictionary* trailer_ = nullptr;
  XRefTable xref_table_;
  RootObjectList root_objects_;
  std::vector<ChangedObject> changed_objects_;
  std::map<ObjectId, size_t> changed_index_;
  ObjectPool pool_;
  std::unique_ptr<ObjectLoader> loader_;
  /// The objects that readers skimmed: a bit by number for those of generation 0 whose number
  /// lies within the reach of the list of objects, the others by id.
  std::vector<bool> skimmed_numbers_;
  std::vector<ObjectId> skimmed_;
};

}  // namespace vellumark
