#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"

// The interactive form (ISO 32000-1, 12.7), as far as signatures need it.
namespace vellumark {

inline constexpr std::string_view kDefaultAppearance = "/Helv 0 Tf 0 g ";

/// Appends the items of a Fields array, which may be null, and all their descendants, each once.
Status ExpandFieldKids(const PdfArray* fields, PointerList<PdfDictionary>& out);
/// Appends the fields of the form, and then those that only a page leads to.
Status CollectFields(PdfDocument& document, PointerList<PdfDictionary>& out);

/// The dictionaries that CollectFields lists, in its order and each once, loaded only when a caller
/// needs them. An indirect object that is not loaded yet is skimmed for its Kids, FT, T and V,
/// which tell where its kids are and, mostly, whether it is a signature field; only what a skim
/// cannot tell loads it. A form of many text fields thus costs a skim of each, not its objects.
class FormFieldList {
 public:
  /// As CollectFields, with its errors.
  Status Collect(PdfDocument& document);
  size_t size() const { return nodes_.size(); }
  /// As IsSignatureField of the dictionary.
  Status IsSignatureField(size_t index, bool& is_signature);
  /// Loads the dictionary if need be.
  Status Get(size_t index, PdfDictionary*& out);
  /// The first dictionary whose V is `value`, as Find("V") of each would tell; null when none.
  Status FindByValue(const PdfObject& value, PdfDictionary*& out);

 private:
  enum class Verdict : uint8_t { kUnknown, kSignature, kOther };
  struct Node {
    /// Null while only the skim of object `id` is known.
    PdfDictionary* dictionary = nullptr;
    ObjectId id;
    Verdict verdict = Verdict::kUnknown;
    /// Only a V given by reference can be the value of another object.
    bool value_is_reference = false;
  };
  /// A node met, and its kids as far as the skim told them. One is held for each root of Fields
  /// while the pages are searched, so it stays small.
  struct Entry {
    Node node;
    bool has_kids = false;
    /// All of them, by reference, as `kid_count` items of `kids_` from `first_kid` on; else the
    /// dictionary must be read for them.
    bool kids_known = false;
    uint32_t first_kid = 0;
    uint32_t kid_count = 0;
  };

  /// The object names in the Fields of a form that is not loaded, and that a skim can read as
  /// references alone; nothing else.
  std::optional<ObjectIdList> SkimFields(const PdfDictionary& catalog) const;
  /// The object named `id` as loaded, or as skimmed; nothing when it is neither a loaded dictionary
  /// nor one that a skim can read.
  std::optional<Entry> Skim(ObjectId id);
  /// As PdfArray::GetItem of a dictionary: nothing when the item is none.
  Status TakeItem(const PdfArray& array, int index, std::optional<Entry>& out);
  /// As the look-up of a reference to `id`.
  Status TakeObject(ObjectId id, std::optional<Entry>& out);
  /// The dictionary of an object that a skim read as one.
  Status LoadSkimmed(ObjectId id, PdfDictionary*& out);
  Status Load(Node& node);
  /// The root from Fields that was skimmed as object `id`, while that is not loaded.
  const Entry* FindSkimmed(const std::vector<Entry>& roots, ObjectId id) const;
  /// What the item of Annots that names object `id` adds, as far as the roots of Fields or a skim
  /// tell it: nothing for a widget of a root that adds nothing. `known` is false where only the
  /// object can tell.
  std::optional<Entry> SkimAnnotation(const std::vector<Entry>& roots, ObjectId id, bool& known);
  /// Appends an annotation that may be a signature field, or has Kids.
  Status AddAnnotation(Entry entry, std::vector<Entry>& out);
  /// As CollectAnnotations from item `first` on, with the annotations that may be signature fields
  /// going to `out`.
  Status TakeAnnotations(const PdfArray& annots, int first, const std::vector<Entry>& roots,
                         std::vector<Entry>& out);
  /// As the other, for the items of an unread page, all references, as far as a skim of each can
  /// tell: `done` of them.
  Status TakeAnnotations(const AnnotatedPages& pages, const AnnotatedPage& page,
                         const std::vector<Entry>& roots, std::vector<Entry>& out, size_t& done);
  Status LoadPage(AnnotatedPage& page);
  /// As CollectPageSignatureWidgets, with CollectAnnotations' errors: what the pages add to the
  /// `roots` of Fields.
  Status CollectPageWidgets(PdfDocument& document, const std::vector<Entry>& roots,
                            std::vector<Entry>& out);
  /// As FlattenKids, of the roots and then the `more`.
  Status Flatten(std::vector<Entry> roots, std::vector<Entry> more);

  PdfFile* file_ = nullptr;
  std::vector<Node> nodes_;
  /// The kids that skims read, of all entries.
  ObjectIdList kids_;
  /// While the pages are searched: the skimmed roots of Fields, by the key of their object.
  std::vector<std::pair<uint64_t, size_t>> skimmed_roots_;
};

/// Whether FT is Sig. A node without a name or a value is a mere widget, and inherits nothing.
Status IsSignatureField(PdfDictionary& node, bool& is_signature);
/// In UTF-8, as is the next.
Status GetPartialFieldName(const PdfDictionary& field, ByteString& out);
Status GetFullFieldName(PdfDictionary& field, ByteString& out);
/// The field itself or the first of its kids that is an annotation; null when there is none.
PdfDictionary* FindWidget(PdfDictionary& field);

/// Gives the form a default appearance and the two fonts that readers expect, unless it has them.
void AddFormDefaultResources(PdfDocument& document, PdfDictionary& form);
/// Gives the form a copy of its resources if a page uses the same object.
Status SeparateFormResources(PdfDocument& document);

}  // namespace vellumark
