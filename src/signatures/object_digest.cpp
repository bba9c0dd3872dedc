/*
 * Computes the digest of a document's objects for a signature reference, either over the whole
 * document or over named form fields. ComputeObjectDigest picks the algorithm and the transform,
 * then runs a DocumentDigest, which decides what is covered and in which order, while its base
 * ObjectSerializer turns the objects into bytes. Pages, annotations, fields, actions and embedded
 * files are each hashed on their own, and only that result enters the enclosing digest. Changing
 * the order, a key list or a marker therefore changes the outcome for existing signatures. Each
 * DocumentDigest serves one computation, since the base keeps its cache and visit count.
 */
#include "signatures/object_digest.h"

#include <algorithm>

#include "pdf/text_string.h"
#include "signatures/object_serializer.h"

namespace vellumark {
namespace {

/// A name's tag, a length of three bytes rather than four, and the name.
constexpr std::string_view kDocMdpMarker(
    "\x04\0\0\x06"
    "DocMDP",
    10);
constexpr int kAnnotationsMayChange = 3;

ByteString OwnPartialName(const PdfDictionary& field) {
  const auto* name = As<PdfString>(field.FindEntry("T"));
  return name ? name->GetValue() : ByteString();
}

/// By the outermost partial name, then by NM, with those that have none last.
void SortAnnotations(PointerList<PdfDictionary>& annotations) {
  // The sort keys are gathered once per annotation, so that the comparisons need not walk the
  // Parent chain again.
  struct Keyed {
    PdfDictionary* annotation;
    ByteString field_name = {};
    ByteString unique_name = {};
  };
  ObjectArray<Keyed> keyed;
  for (PdfDictionary* annotation : annotations) {
    keyed.push_back({.annotation = annotation, .unique_name = annotation->FindString("NM")});
    for (const PdfDictionary* level : ObjectSerializer::Lineage(annotation)) {
      // Lineage runs from the annotation up to its root, so the last name that is not empty wins,
      // which is the outermost. For a widget "city" under a field "address" the key is "address".
      if (ByteString name = OwnPartialName(*level); !name.empty()) keyed.back().field_name = name;
    }
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.field_name != b.field_name)
      return ObjectSerializer::SortsBefore(a.field_name, b.field_name);
    // If just one of the two lacks NM, the one that has it goes first. If both lack it the answer
    // is false either way, which makes them equal, and the stable sort keeps their order.
    if (a.unique_name.empty() || b.unique_name.empty()) return !a.unique_name.empty();
    return ObjectSerializer::SortsBefore(a.unique_name, b.unique_name);
  });
  std::ranges::transform(keyed, annotations.begin(), &Keyed::annotation);
}

struct NameTreeEntry {
  PdfString* name;
  PdfDictionary* value;
};

// Walks the tree with a stack instead of recursion, so deep nesting cannot exhaust the call stack.
// The `seen` set ends cycles and takes a shared node once, and a null root gives an empty list.
ObjectArray<NameTreeEntry> CollectNameTree(const PdfDictionary* root) {
  ObjectArray<NameTreeEntry> entries;
  std::unordered_set<const PdfDictionary*> seen;
  for (PointerList<const PdfDictionary> pending = {root}; !pending.empty();) {
    const PdfDictionary* node = pending.back();
    pending.pop_back();
    if (!node || !seen.insert(node).second) continue;
    const PdfArray* names = node->Find<PdfArray>("Names");
    // Names holds name and value in turn. A last name without a value is ignored: of five items,
    // the pairs at 0 and 2 are read.
    for (int i = 0; names && i + 1 < names->Count(); i += 2) {
      const NameTreeEntry entry = {As<PdfString>(names->GetItemPointer(i)),
                                   names->Find<PdfDictionary>(i + 1)};
      if (entry.name && entry.value) entries.push_back(entry);
    }
    const PdfArray* kids = node->Find<PdfArray>("Kids");
    // Kids are pushed from last to first so that the first is popped first. Entries are thus
    // collected in document order, which the stable sort below keeps for equal names.
    for (int i = kids ? kids->Count() : 0; i-- > 0;)
      pending.push_back(kids->Find<PdfDictionary>(i));
  }
  std::ranges::stable_sort(entries, ObjectSerializer::SortsBefore,
                           [](const NameTreeEntry& entry) { return entry.name->GetValue(); });
  return entries;
}

/// Chooses the objects, and their order.
class DocumentDigest : private ObjectSerializer {
 public:
  DocumentDigest(PdfDocument& document, DigestAlgorithm algorithm)
      : ObjectSerializer(algorithm), document_(document), empty_(NewDigest().Final()) {}

  // The result takes, in order, the catalog section, the info section, an empty digest, the pages,
  // and the embedded files between two more empty digests. `section` is filled three times, so
  // this relies on Final leaving it ready for new input. `out` is set only on success.
  Status DigestDocMdp(bool include_annotations, ByteString& out) {
    PdfDictionary *catalog = nullptr, *info = nullptr;
    VM_TRY(document_.GetCatalog(catalog));
    Digest result = NewDigest(), section = NewDigest();
    VM_TRY(DigestEntryValues(section, catalog, {"AA", "Legal"}));
    section.Update(kDocMdpMarker);
    result.Update(section.Final());

    VM_TRY(document_.GetInfo(info));
    VM_TRY(DigestEntryValues(section, info, {"Title", "Author", "Keywords", "Subject"},
                             {.strip_whitespace = true}));
    result.Update(Concat(section.Final(), empty_));
    if (catalog) VM_TRY(DigestPages(result, *catalog, include_annotations));
    if (catalog) VM_TRY(DigestEmbeddedFiles(section, *catalog));
    result.Update(Concat(empty_, section.Final(), empty_));
    out = result.Final();
    return Status::Ok();
  }

  /// Only the top level of the form counts, whatever the lock's action.
  Status DigestFieldMdp(const StringArray& names, ByteString& out) {
    const auto* catalog = document_.file().trailer()->Find<PdfDictionary>("Root");
    const auto* form = catalog ? catalog->Find<PdfDictionary>("AcroForm") : nullptr;
    const auto* fields = form ? form->Find<PdfArray>("Fields") : nullptr;
    // Without a field list `out` stays as the caller left it, and the call still succeeds.
    if (!fields) return Status::Ok();
    Digest result = NewDigest();
    // The order of `names` decides the order of the digests, not that of the form. A name listed
    // twice adds its fields twice, and one that matches nothing adds nothing.
    for (const std::string_view name : names) {
      for (int i = 0; i < fields->Count(); ++i) {
        const auto* field = fields->Find<PdfDictionary>(i);
        if (field && PdfHelpers::FromPdfTextString(OwnPartialName(*field)) == name) {
          VM_TRY(DigestFormField(result, *field));
        }
      }
    }
    result.Update(empty_);
    out = result.Final();
    return Status::Ok();
  }

 private:
  Status DigestPages(Digest& parent, const PdfDictionary& catalog, bool include_annotations) {
    PointerList<PdfDictionary> pages;
    if (auto* root = catalog.Find<PdfDictionary>("Pages")) VM_TRY(CollectPages(*root, pages));
    for (const PdfDictionary* page : pages) {
      VM_TRY(DigestPage(parent, *page));
      PointerList<PdfDictionary> annotations;
      VM_TRY(CollectAnnotations(*page, annotations));
      SortAnnotations(annotations);
      for (const PdfDictionary* annotation : annotations) {
        // Widgets are covered as form fields even when other annotations are left out.
        if (annotation->FindName("Subtype") == "Widget") {
          VM_TRY(DigestFormField(parent, *annotation));
        } else if (include_annotations) {
          VM_TRY(DigestAnnotation(parent, *annotation));
        }
      }
    }
    return Status::Ok();
  }

  Status DigestAnnotation(Digest& parent, const PdfDictionary& annotation) {
    Digest own = NewDigest();
    // While the annotation is on the path, a reference back to it from its actions or appearance
    // adds a marker instead of starting an endless walk.
    Enter(annotation);
    VM_TRY(DigestEntryValues(own, &annotation, {"T", "F"}));
    // A missing F is digested like an explicit integer 0, so adding that default later changes
    // nothing.
    if (!annotation.HasKey("F")) DigestInteger(own, 0);
    VM_TRY(DigestAction(own, annotation.FindEntry("A")));
    VM_TRY(DigestAction(own, annotation.FindEntry("AA")));
    VM_TRY(DigestEntryValues(own, &annotation,
                             {"Dest", "QuadPoints", "InkList", "Name", "FS", "Sound", "AP"}));
    Leave(annotation);
    parent.Update(own.Final());
    return Status::Ok();
  }

  // Covers the definition of a field rather than what was filled in: a V that is not a dictionary
  // adds nothing, nor does AP. T, FT, DV, A and Ff may come from an ancestor, whereas V, F and
  // Lock are read from the field itself.
  Status DigestFormField(Digest& parent, const PdfDictionary& field) {
    constexpr int kReadOnlyFlag = 1, kVisibilityFlags = 0x7F;
    const auto integer_of = [](PdfObject* value) {
      return As<PdfNumber>(value) ? As<PdfNumber>(value)->GetInteger() : 0;
    };
    Digest own = NewDigest();
    VM_TRY(DigestObject(own, As<PdfString>(FindInheritedValue(&field, "T"))));
    VM_TRY(DigestObject(own, As<PdfName>(FindInheritedValue(&field, "FT"))));
    VM_TRY(DigestEntryValue(own, &field, "DV", {.inherit = true, .absent_marker = true}));
    auto* value = field.Find<PdfDictionary>("V");
    if (!field.HasKey("Lock") && value && value->FindInteger("P") == 1)
      VM_TRY(DigestObject(own, value));
    VM_TRY(DigestAction(own, FindInheritedValue(&field, "A")));
    // Dropping the read-only bit lets a field be made read-only without changing its digest: 3 and
    // 2 both give 2. The mask on F likewise keeps the low seven bits, so 132 gives 4.
    DigestInteger(own, integer_of(FindInheritedValue(&field, "Ff")) & ~kReadOnlyFlag);
    DigestInteger(own, integer_of(field.FindEntry("F")) & kVisibilityFlags);
    VM_TRY(DigestObject(own, field.Find<PdfDictionary>("Lock")));
    parent.Update(own.Final());
    return Status::Ok();
  }

  // Anything but a dictionary adds nothing, not even a marker. Next is not among the keys, so
  // chained actions do not count.
  Status DigestAction(Digest& parent, PdfObject* action) {
    VM_TRY(FollowReference(action));
    if (!As<PdfDictionary>(action)) return Status::Ok();
    Digest own = NewDigest();
    VM_TRY(DigestEntryValues(own, As<PdfDictionary>(action),
                             {"S", "D", "F", "NewWindow", "O", "P", "B", "Base", "Sound", "Vol",
                              "Annot", "T", "H", "N", "JS", "URI"}));
    parent.Update(own.Final());
    return Status::Ok();
  }

  Status DigestEmbeddedFiles(Digest& section, const PdfDictionary& catalog) {
    const auto* names = catalog.Find<PdfDictionary>("Names");
    for (const NameTreeEntry& entry :
         CollectNameTree(names ? names->Find<PdfDictionary>("EmbeddedFiles") : nullptr)) {
      // Name and file specification are hashed together for each file, then added in the sorted
      // order of CollectNameTree.
      Digest own = NewDigest();
      VM_TRY(DigestObject(own, entry.name));
      VM_TRY(DigestObject(own, entry.value));
      section.Update(own.Final());
    }
    return Status::Ok();
  }

  PdfDocument& document_;
  /// The digest of no bytes, which stands for the sections that are not covered.
  ByteString empty_;
};

}  // namespace

Status ComputeObjectDigest(PdfDocument& document, const SignatureReference& reference,
                           ByteString& out) {
  out.Clear();
  if (reference.digest_method == ReferenceDigest::kOther) {
    return document.SetError(error::kUnsupportedFeature, "Unsupported hash algorithm.");
  }
  const bool md5 = reference.digest_method == ReferenceDigest::kMd5;
  DocumentDigest digest(document, md5 ? DigestAlgorithm::kMd5 : DigestAlgorithm::kSha1);
  Status status;
  if (reference.transform_method == TransformMethod::kDocMdp) {
    // With permission value 3, annotations other than widgets stay out of the digest, so they can
    // change without affecting it.
    status = digest.DigestDocMdp(reference.permissions != kAnnotationsMayChange, out);
  } else if (reference.transform_method == TransformMethod::kFieldMdp) {
    status = digest.DigestFieldMdp(reference.fields, out);
  }
  // Every failure of the computation is reported under this one code, whatever its cause.
  return status.ok() ? status : error::kUnsupportedFeature;
}

}  // namespace vellumark
