#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "pdf/parser/xref_reader.h"
#include "platform/cpu_features.h"

namespace vellumark {

/// The reading half of a PdfFile, which lasts from one load to the next: it follows the
/// cross-reference sections, parses objects on demand and repairs the table when it must.
class ObjectLoader {
 public:
  explicit ObjectLoader(PdfFile& file) : file_(file) {}

  Status Load();
  /// Parses the object anew; null when the table does not place it inside the input. A syntax error
  /// has the table rebuilt, once in the life of the loader.
  Status LoadIndirectObject(ObjectId id, PdfIndirectObject*& out);
  /// They may have failed only for want of a key.
  void ForgetFailedObjectStreams();
  /// See PdfFile::SkimDictionary.
  std::optional<DictionarySkim> SkimDictionary(ObjectId id, std::span<const std::string_view> keys);
  /// The same read with tokens alone, where SkimDictionary reads a dictionary written plainly
  /// from its bytes; both give the same.
  std::optional<DictionarySkim> SkimDictionaryWithTokens(ObjectId id,
                                                         std::span<const std::string_view> keys);
  /// See PdfFile::ScanDictionaryText.
  std::optional<uint32_t> ScanDictionaryText(ObjectId id, const ScanWords& words,
                                             uint32_t* not_named = nullptr);
  /// Whether the table places an object at an offset from `from` up to, not including, `to`.
  bool PlacesObjectWithin(int64_t from, int64_t to);
  /// Whether the object of this number is being loaded, for the sake of what is loaded now.
  bool IsLoading(int number) const {
    return std::find(loading_.begin(), loading_.end(), number) != loading_.end();
  }

 private:
  /// The scan of ScanDictionaryText over the bytes at the object's offset; `rest` of them are left
  /// in the input. `wide` looks at many bytes a step, with the same answer.
  static std::optional<uint32_t> ScanText(ObjectId id, std::string_view text, int64_t rest,
                                          const ScanWords& words, uint32_t* not_named, bool wide);
  /// The decoded data of an object stream, or why there is none.
  struct ObjectStream {
    Status status;
    ByteString error_text;
    ByteString data;
    /// From object number to offset in the data.
    std::map<int, int64_t> offsets;
    int64_t parsed_bytes = 0;
  };

  PdfDataStream& input() const { return *file_.input_; }
  ObjectParser ParserAt(int64_t offset) { return {file_, input(), offset, limits_, this}; }

  // The structure of the file, in xref_chain.cpp.
  Status ReadHeader();
  Status ReadXRefChain(bool& usable);
  Status ReadSection(int64_t offset, int64_t& previous, bool& usable);
  Status CheckClassicSection(const XRefSection& section, int64_t offset, int64_t previous,
                             bool& usable);
  Status ReadXRefStreamAt(int64_t offset, XRefSection& section);
  Status BuildRootList(const XRefTable& already_listed);
  bool OffsetsAreDistinct() const;
  Status CheckSharedOffsets(std::vector<XRefEntry>& entries);
  Status FindHybridXRefStream();

  // Recovery from a scan of the whole file.
  Status RebuildXRefTable();

  Status LoadListedObject(ObjectId id, PdfIndirectObject*& out);
  Status LoadAtOffset(const XRefEntry& entry, PdfIndirectObject*& out);
  Status GetObjectFromObjectStream(const XRefEntry& entry, PdfIndirectObject*& out);
  Status OpenObjectStream(PdfStream& stream, ObjectStream& out);
  Status IndirectObjectExpected() const;
  Status BadObjectStream() const;

  PdfFile& file_;
  ParseLimits limits_;
  /// The numbers of the objects being loaded, each for the sake of the one before it.
  std::vector<int> loading_;
  std::map<int, ObjectStream> object_streams_;
  /// The id of each cross-reference stream read, by its offset.
  std::map<int64_t, ObjectId> xref_stream_ids_;
  /// Set once the structure is read, and cleared by the first attempt.
  bool may_rebuild_ = false;
  /// The offsets that the table places objects at, in order, made when they are first asked for
  /// and dropped when the table changes.
  std::optional<std::vector<int64_t>> placed_offsets_;
  /// Whether ScanText looks at many bytes a step, as the processor allows.
  const bool wide_scan_ = platform::GetCpuFeatures().byte_vectors;

 public:
  /// A long array of references that a skim has passed over: where it ends and, until a skim
  /// that wants them takes them, its items.
  struct ReferenceRun {
    int64_t end = 0;
    std::optional<ObjectIdList> ids;
  };

 private:
  /// By the offset of the first byte after the "[" and its white space. The input does not
  /// change in the life of the loader, so that a later skim of the same object (a page tree's
  /// root is skimmed for its Count, its Kids, its inherited keys) goes past its Kids at once.
  std::map<int64_t, ReferenceRun> reference_runs_;
};

}  // namespace vellumark
