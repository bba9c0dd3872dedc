#pragma once

#include <unordered_map>
#include <unordered_set>

#include "crypto/hash/digest.h"
#include "pdf/file.h"

namespace vellumark {

/// How an entry is looked up, and what stands for a missing one.
struct EntryRule {
  bool inherit = false;
  bool absent_marker = false;
  bool strip_whitespace = false;
};

/// Feeds objects to a digest in the tagged form of the object digest, in which each container
/// contributes the digest of its own form. One serializer serves one computation.
class ObjectSerializer {
 public:
  explicit ObjectSerializer(DigestAlgorithm algorithm) : algorithm_(algorithm) {}

  Digest NewDigest() const { return Digest(algorithm_); }

  Status DigestObject(Digest& parent, PdfObject* object, bool strip_whitespace = false);
  Status DigestEntryValue(Digest& parent, const PdfDictionary* dictionary, std::string_view key,
                          EntryRule rule = {});
  Status DigestEntryValues(Digest& parent, const PdfDictionary* dictionary,
                           std::initializer_list<std::string_view> keys, EntryRule rule = {});
  Status DigestPage(Digest& parent, const PdfDictionary& page);
  static void DigestInteger(Digest& parent, int value);

  /// While an object is on the path, meeting it again contributes a marker.
  void Enter(const PdfObject& object) { path_.insert(&object); }
  void Leave(const PdfObject& object) { path_.erase(&object); }

  /// The dictionary and its ancestors through Parent, each once.
  static PointerList<const PdfDictionary> Lineage(const PdfDictionary* dictionary);
  /// As stored, of the first of these that has the key.
  static PdfObject* FindInheritedValue(const PdfDictionary* dictionary, std::string_view key);
  /// Bytes compare as signed.
  static bool SortsBefore(std::string_view a, std::string_view b);

 private:
  Status DigestArray(Digest& parent, const PdfArray& array);
  Status DigestDictionary(Digest& parent, const PdfDictionary& dictionary);
  Status DigestStream(Digest& parent, PdfStream& stream);
  Status DigestContainer(Digest& parent, PdfObject& object);

  DigestAlgorithm algorithm_;
  std::unordered_set<const PdfObject*> path_;
  /// Of dictionaries only.
  std::unordered_map<const PdfObject*, ShortString> cache_;
  int depth_ = 0;
  int64_t visits_ = 0;
};

}  // namespace vellumark
