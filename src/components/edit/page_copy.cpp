// Copying a page of another document, with what it reaches, into the engine's document.

#include <deque>
#include <set>
#include <unordered_set>
#include <vector>

#include "components/edit/edit_engine.h"
#include "components/errors.h"
#include "components/pdf_engine/pdfa.h"
#include "core/string_util.h"
#include "document/indirect_objects.h"
#include "pdf/file.h"
#include "pdf/object_helpers.h"
#include "pdf/objects/stream.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

// Direct objects nest only as deep as the parser let them; this guards the copy of a document
// made in memory as well.
constexpr int kMaxDirectDepth = 256;

constexpr std::string_view kInheritedKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// The depth to which the form engine reads a field tree (form_fields.cpp): a copied page brings
// the whole field tree of each of its widgets with it, and a deeper one is broken (readers such as
// poppler recurse through it and fail).
constexpr int kMostFieldDepth = 32;

/// Whether the field trees that the page's widgets belong to lie within kMostFieldDepth: from each
/// widget up to its root through Parent, then down from the root through Kids. Each dictionary
/// is visited once, so that cycles end.
Status CheckFieldDepth(PdfDictionary& page, bool& within) {
  within = true;
  PdfArray* annotations = nullptr;
  VM_TRY(page.GetArray("Annots", annotations));
  if (!annotations) return Status::Ok();
  std::unordered_set<const PdfDictionary*> seen;
  for (int i = 0; i < annotations->Count(); ++i) {
    PdfDictionary* node = nullptr;
    if (!annotations->GetItem(i, node).ok() || !node) continue;
    PdfDictionary* root = node;
    std::unordered_set<const PdfDictionary*> up = {node};
    for (int depth = 0;; ++depth) {
      PdfDictionary* parent = nullptr;
      if (!root->GetDictionary("Parent", parent).ok() || !parent || !up.insert(parent).second)
        break;
      if (depth >= kMostFieldDepth) {
        within = false;
        return Status::Ok();
      }
      root = parent;
    }
    if (!seen.insert(root).second) continue;
    std::vector<std::pair<PdfDictionary*, int>> work = {{root, 0}};
    while (!work.empty()) {
      const auto [field, depth] = work.back();
      work.pop_back();
      PdfArray* kids = nullptr;
      if (!field->GetArray("Kids", kids).ok() || !kids) continue;
      for (int k = 0; k < kids->Count(); ++k) {
        PdfDictionary* kid = nullptr;
        if (!kids->GetItem(k, kid).ok() || !kid || !seen.insert(kid).second) continue;
        if (depth + 1 > kMostFieldDepth) {
          within = false;
          return Status::Ok();
        }
        work.emplace_back(kid, depth + 1);
      }
    }
  }
  return Status::Ok();
}

bool IsInheritedKey(std::string_view key) {
  for (const std::string_view inherited : kInheritedKeys)
    if (EqualsNoCase(key, inherited)) return true;
  return false;
}

}  // namespace

size_t PdfEditEngine::SourceKeyHash::operator()(const SourceKey& key) const {
  const size_t text = std::hash<std::string_view>{}(key.source.view());
  const uint64_t id = (static_cast<uint64_t>(static_cast<uint32_t>(key.id.number)) << 32) |
                      static_cast<uint32_t>(key.id.generation);
  return text ^ (std::hash<uint64_t>{}(id) + 0x9e3779b97f4a7c15ULL + (text << 6) + (text >> 2));
}

/// One page copy. Indirect objects are made as empty shells when first reached and filled from a
/// work list, so a long chain of references costs no stack, and a reference back to an object
/// under copy finds its shell.
class PdfEditEngine::PageCopy {
 public:
  PageCopy(PdfEditEngine& engine, const ByteString& source)
      : engine_(engine),
        document_(engine.document()),
        file_(document_.file()),
        source_(source),
        io_(engine.settings().document) {}

  void Map(ObjectId from, ObjectId to) { per_copy_[{source_, from}] = to; }

  Status CopyPage(PdfDictionary& source, PdfDictionary& target, PdfReference*& out) {
    PdfDictionary& page = PdfDictionary::Create(file_);
    const ObjectId id = document_.AddIndirectObject(page).id();
    if (const PdfReference* reference = PdfHelpers::GetObjectReference(&source))
      Map(reference->id(), id);
    // A reference to the source's parent, from a link to another page say, names the target's.
    const auto* source_parent = As<PdfReference>(source.FindEntry("Parent"));
    const auto* target_parent = As<PdfReference>(target.FindEntry("Parent"));
    if (source_parent && target_parent) Map(source_parent->id(), target_parent->id());
    const bool pdfa1 = io_.enforce_pdfa && io_.pdfa_level == 1;
    for (const PdfDictionaryEntry& entry : source.entries()) {
      const std::string_view key = entry.key();
      if (pdfa1 && EqualsNoCase(key, "Group")) continue;
      if (EqualsNoCase(key, "Parent")) {
        // The copy leaves the source's page tree for the target's.
        if (PdfObject* parent = target.FindEntry("Parent")) {
          if (const auto* reference = As<PdfReference>(parent)) {
            page.SetReference("Parent", reference->id());
          } else {
            page.SetValue("Parent", *parent);
          }
        }
        continue;
      }
      PdfObject* value = IsInheritedKey(key)
                             ? PdfHelpers::GetInheritedPageAttribute(&source, key, false)
                             : &entry.value();
      if (value) CopyPageEntry(page, key, *value);
    }
    // Attributes inherited in the source tree are written into the copy.
    for (const std::string_view key : kInheritedKeys) {
      if (source.HasKey(key)) continue;
      if (PdfObject* value = PdfHelpers::GetInheritedPageAttribute(&source, key, false))
        CopyPageEntry(page, key, *value);
    }
    KeepSourceDefaults(source, page);
    VM_TRY(Drain());
    for (const ObjectId annotation : annotations_) VM_TRY(MergeFieldIntoAcroForm(annotation));
    page.MarkEnclosingChanged();
    out = &PdfReference::Create(file_, id);
    return Status::Ok();
  }

 private:
  struct Pending {
    PdfObject* source;
    PdfObject* target;
    bool by_reference;
    /// An indirect Annots array: its widgets join the form.
    bool annots;
  };

  /// A page without Rotate or CropBox in its whole tree shows itself upright and uncropped
  /// (ISO 32000-1, table 30); in the target's tree it would inherit that tree's values, so the
  /// copy says what the source showed.
  void KeepSourceDefaults(PdfDictionary& source, PdfDictionary& page) {
    if (!PdfHelpers::GetInheritedPageAttribute(&source, "Rotate", true) &&
        PdfHelpers::GetInheritedPageAttribute(&page, "Rotate", true)) {
      page.SetInteger("Rotate", 0);
    }
    if (PdfHelpers::GetInheritedPageAttribute(&source, "CropBox", true) ||
        !PdfHelpers::GetInheritedPageAttribute(&page, "CropBox", true)) {
      return;
    }
    // The crop box is the media box as the source holds it: the copy's own MediaBox may still be
    // an empty shell that Drain fills, and a box of fewer than four numbers is no rectangle
    // (7.9.5), which readers draw each in their own way.
    const auto* media_box =
        As<PdfArray>(PdfHelpers::GetInheritedPageAttribute(&source, "MediaBox", true));
    if (!media_box || media_box->Count() != 4) return;
    std::vector<PdfObject*> corners;
    for (int i = 0; i < 4; ++i) {
      PdfNumber* number = media_box->Find<PdfNumber>(i);
      if (!number) return;
      corners.push_back(CloneScalar(*number));
    }
    page.AddArray("CropBox").AppendAll(corners);
  }

  /// Whether an explicit destination (ISO 32000-1, 12.3.2.2) names a page that this copy does
  /// not bring: copying it would bring that page along, in no page tree.
  bool LeadsToOtherPage(PdfObject& destination) {
    PdfObject* value = &destination;
    if (auto* reference = As<PdfReference>(value); reference && !reference->GetValue(value).ok())
      return false;
    const auto* array = As<PdfArray>(value);
    auto* target = array ? As<PdfReference>(array->GetItemPointer(0)) : nullptr;
    if (!target || Find(target->id(), false)) return false;
    PdfObject* page = nullptr;
    return target->GetValue(page).ok() && IsPage(page);
  }

  static bool IsPage(PdfObject* value) {
    const auto* dictionary = As<PdfDictionary>(value);
    return dictionary && dictionary->FindName("Type") == "Page";
  }

  /// An entry that leads to another page of the source: a link's Dest, or a go-to action.
  bool IsLinkToOtherPage(std::string_view key, PdfObject& value) {
    if (key == "Dest") return LeadsToOtherPage(value);
    if (key != "A") return false;
    PdfObject* action = &value;
    if (auto* reference = As<PdfReference>(action); reference && !reference->GetValue(action).ok())
      return false;
    auto* dictionary = As<PdfDictionary>(action);
    if (!dictionary || dictionary->FindName("S") != "GoTo") return false;
    PdfObject* destination = dictionary->FindEntry("D");
    return destination && LeadsToOtherPage(*destination);
  }

  bool IsCopiedByReference(std::string_view key) const {
    ByteString list = engine_.copy_by_reference_keys_;
    list.ReplaceAll(";", ",");
    std::string_view rest = list.view();
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!item.empty() && EqualsNoCase(item, key)) return true;
    }
    return false;
  }

  /// An entry of the page: failures leave the entry out, and the page goes on.
  void CopyPageEntry(PdfDictionary& page, std::string_view key, PdfObject& value) {
    const bool by_reference = IsCopiedByReference(key);
    const bool annots = EqualsNoCase(key, "Annots");
    PdfObject* copy = nullptr;
    if (!Copy(value, by_reference, annots, 0, copy).ok() || !copy) return;
    page.SetValue(key, *copy);
  }

  /// A copy of a value read without following references.
  Status Copy(PdfObject& source, bool by_reference, bool annots, int depth, PdfObject*& out) {
    if (depth > kMaxDirectDepth) return InvalidStructure();
    out = nullptr;
    if (auto* array = As<PdfArray>(&source)) {
      PdfArray& copy = PdfArray::Create(file_);
      VM_TRY(CopyArray(*array, copy, by_reference, annots, depth));
      out = &copy;
    } else if (auto* dictionary = As<PdfDictionary>(&source)) {
      PdfDictionary& copy = PdfDictionary::Create(file_);
      VM_TRY(CopyDictionary(*dictionary, copy, by_reference, depth));
      out = &copy;
    } else if (auto* reference = As<PdfReference>(&source)) {
      VM_TRY(CopyReference(*reference, by_reference, annots, out));
    } else {
      out = CloneScalar(source);
    }
    return Status::Ok();
  }

  Status CopyArray(const PdfArray& source, PdfArray& target, bool by_reference, bool annots,
                   int depth) {
    for (PdfObject* item : source.items()) {
      PdfObject* copy = nullptr;
      VM_TRY(Copy(*item, by_reference, false, depth + 1, copy));
      if (!copy) continue;
      target.Append(*copy);
      if (const auto* reference = As<PdfReference>(copy); reference && annots)
        annotations_.push_back(reference->id());
    }
    return Status::Ok();
  }

  Status CopyDictionary(const PdfDictionary& source, PdfDictionary& target, bool by_reference,
                        int depth) {
    const bool font_descriptor = EqualsNoCase(source.FindName("Type"), "FontDescriptor");
    const bool skip_cid_set = font_descriptor && io_.enforce_pdfa && io_.pdfa_level != 1;
    // A signature's value covers the bytes of its own file (ISO 32000-1, 12.8.1): in another file
    // its ByteRange is wrong, so the copied field arrives unsigned.
    const bool signature_field = source.FindName("FT") == "Sig";
    for (const PdfDictionaryEntry& entry : source.entries()) {
      const std::string_view key = entry.key();
      if (skip_cid_set && key == "CIDSet") continue;
      if (signature_field && key == "V") continue;
      if (IsLinkToOtherPage(key, entry.value())) continue;
      PdfObject* copy = nullptr;
      VM_TRY(Copy(entry.value(), by_reference || IsCopiedByReference(key), false, depth + 1, copy));
      if (copy) target.SetValue(key, *copy);
    }
    return Status::Ok();
  }

  /// Null for a comment or opaque token, which a new document has no use for.
  PdfObject* CloneScalar(PdfObject& source) {
    switch (source.kind()) {
      case PdfKind::kBoolean:
        return &PdfBoolean::Create(file_, As<PdfBoolean>(&source)->IsTrue());
      case PdfKind::kName:
        return &PdfName::Create(file_, As<PdfName>(&source)->GetText());
      case PdfKind::kNull:
        return &PdfNull::Create(file_);
      case PdfKind::kNumber: {
        const auto* number = As<PdfNumber>(&source);
        PdfNumber& copy = PdfNumber::Create(file_);
        if (number->IsInteger()) {
          copy.SetInteger(number->GetInteger64());
        } else if (!copy.SetValue(number->GetValue()).ok()) {
          copy.SetInteger(0);
        }
        return &copy;
      }
      case PdfKind::kString:
        return &PdfString::Create(file_, As<PdfString>(&source)->GetValue());
      default:
        return &PdfNull::Create(file_);
    }
  }

  const ObjectId* Find(ObjectId id, bool by_reference) {
    const SourceKey key{source_, id};
    if (const auto found = per_copy_.find(key); found != per_copy_.end()) {
      if (by_reference) engine_.by_reference_map_.emplace(key, found->second);
      return &found->second;
    }
    const auto found = engine_.by_reference_map_.find(key);
    return found == engine_.by_reference_map_.end() ? nullptr : &found->second;
  }

  Status CopyReference(PdfReference& source, bool by_reference, bool annots, PdfObject*& out) {
    if (const ObjectId* copied = Find(source.id(), by_reference)) {
      out = &PdfReference::Create(file_, *copied);
      return Status::Ok();
    }
    PdfObject* value = nullptr;
    if (!source.GetValue(value).ok()) value = nullptr;
    // A page is copied only as the page of a copy: one reached from it (an annotation's P, say)
    // would arrive in no page tree.
    if (IsPage(value)) {
      out = &PdfNull::Create(file_);
      return Status::Ok();
    }
    PdfObject* shell = nullptr;
    if (auto* stream = As<PdfStream>(value)) {
      shell = &PdfStream::Create(file_);
      pending_.push_back({stream, shell, by_reference, false});
    } else if (As<PdfDictionary>(value)) {
      shell = &PdfDictionary::Create(file_);
      pending_.push_back({value, shell, by_reference, false});
    } else if (As<PdfArray>(value)) {
      shell = &PdfArray::Create(file_);
      pending_.push_back({value, shell, by_reference, annots});
    } else {
      shell = value ? CloneScalar(*value) : &PdfNull::Create(file_);
    }
    const ObjectId id = document_.AddIndirectObject(*shell).id();
    (by_reference ? engine_.by_reference_map_ : per_copy_)[{source_, source.id()}] = id;
    out = &PdfReference::Create(file_, id);
    return Status::Ok();
  }

  Status Drain() {
    while (!pending_.empty()) {
      const Pending next = pending_.front();
      pending_.pop_front();
      if (auto* stream = As<PdfStream>(next.source)) {
        auto* copy = As<PdfStream>(next.target);
        VM_TRY(CopyDictionary(stream->dictionary(), copy->dictionary(), next.by_reference, 0));
        if (io_.enforce_pdfa) VM_TRY(CheckColors(*stream));
        ByteString data;
        VM_TRY(stream->GetRawData(data));
        VM_TRY(copy->SetData(std::move(data)));
        // PDF/A puts an end-of-line marker between the data and "endstream" (ISO 19005-1, 6.1.7).
        if (io_.enforce_pdfa) copy->set_data_end_text("\n");
      } else if (auto* dictionary = As<PdfDictionary>(next.source)) {
        VM_TRY(CopyDictionary(*dictionary, *As<PdfDictionary>(next.target), next.by_reference, 0));
      } else if (auto* array = As<PdfArray>(next.source)) {
        VM_TRY(CopyArray(*array, *As<PdfArray>(next.target), next.by_reference, next.annots, 0));
      }
    }
    return Status::Ok();
  }

  /// RGB colour in a copied stream needs the output intent of PDF/A.
  Status CheckColors(PdfStream& stream) {
    if (has_output_intent_) return Status::Ok();
    ByteString decoded;
    // Data that cannot be read is copied as it is; data past the budget ends the copy.
    bool overran = false;
    if (const Status status = stream.GetDecodedData(decoded, StringBase::kMaxSize, &overran);
        !status.ok()) {
      return overran ? status : Status::Ok();
    }
    if (!PdfEditEngineBase::ContainsRgbOperator(decoded.view())) return Status::Ok();
    has_output_intent_ = true;
    return AddOutputIntent("GTS_PDFA1", document_);
  }

  /// Enters the field of a copied widget into the interactive form: its root field, the one that
  /// Fields lists (ISO 32000-1, 12.7.2), under a name unique among the root fields, so that two
  /// copies of one page hold two fields and not one field shown twice.
  Status MergeFieldIntoAcroForm(ObjectId annotation) {
    PdfIndirectObject* holder = nullptr;
    VM_TRY(file_.ResolveObject(annotation, holder));
    auto* widget = holder ? As<PdfDictionary>(&holder->value()) : nullptr;
    if (!widget) return Status::Ok();
    const std::string_view subtype = widget->FindName("Subtype");
    if (widget->HasKey("Subtype") && subtype != "Widget") return Status::Ok();
    ObjectId root_id = annotation;
    PdfDictionary* root = widget;
    for (int depth = 0; depth < kMostFieldDepth; ++depth) {
      const auto* parent = As<PdfReference>(root->FindEntry("Parent"));
      PdfIndirectObject* parent_holder = nullptr;
      if (!parent || !file_.ResolveObject(parent->id(), parent_holder).ok() || !parent_holder)
        break;
      auto* field = As<PdfDictionary>(&parent_holder->value());
      if (!field) break;
      root_id = parent->id();
      root = field;
    }
    if (!merged_.insert(root_id).second) return Status::Ok();

    PdfDictionary* catalog = nullptr;
    VM_TRY(document_.GetCatalog(catalog));
    PdfDictionary* form = nullptr;
    VM_TRY(catalog->GetDictionary("AcroForm", form));
    if (!form) {
      form = &catalog->AddDictionary("AcroForm");
      form->SetString("DA", "/Helv 0 Tf 0 g");
    }
    PdfArray* fields = nullptr;
    VM_TRY(form->GetArray("Fields", fields));
    if (!fields) fields = &form->AddArray("Fields");
    VM_TRY(GiveUniqueName(*fields, *root));
    fields->Append(PdfReference::Create(file_, root_id));
    fields->MarkEnclosingChanged();
    catalog->MarkEnclosingChanged();
    return Status::Ok();
  }

  Status GiveUniqueName(const PdfArray& fields, PdfDictionary& field) {
    const ByteString name = PdfHelpers::FromPdfTextString(field.FindString("T"));
    if (name.empty()) return Status::Ok();
    if (!names_collected_) {
      for (int i = 0; i < fields.Count(); ++i) {
        PdfDictionary* listed = nullptr;
        if (fields.GetItem(i, listed).ok() && listed)
          names_.insert(std::string(PdfHelpers::FromPdfTextString(listed->FindString("T")).view()));
      }
      names_collected_ = true;
    }
    ByteString unique = name;
    for (int n = 1; names_.contains(std::string(unique.view())); ++n) {
      unique = name;
      unique.AppendInt(n);
    }
    if (unique.view() != name.view()) {
      ByteString encoded;
      VM_TRY(PdfHelpers::ToPdfTextString(unique.view(), encoded));
      field.SetString("T", encoded.view());
    }
    names_.insert(std::string(unique.view()));
    return Status::Ok();
  }

  Status InvalidStructure() {
    return engine_.SetError(error::kInvalidStructure, "Invalid PDF structure.");
  }

  PdfEditEngine& engine_;
  PdfDocument& document_;
  PdfFile& file_;
  const ByteString source_;
  const IoSettings& io_;
  ObjectMap per_copy_;
  std::deque<Pending> pending_;
  std::vector<ObjectId> annotations_;
  std::unordered_set<std::string> names_;
  /// The root fields entered so far.
  std::set<ObjectId> merged_;
  bool names_collected_ = false;
  bool has_output_intent_ = false;
};

Status PdfEditEngine::CopyPage(const PageHandle& source, PdfDictionary& target,
                               PdfReference*& out) {
  PdfDictionary* page = source.page();
  if (!page)
    return SetError(error::kInvalidStructure, "The document of the new page has been closed.");
  // Refused before anything is copied, so that the document stays as it was.
  bool within = true;
  VM_TRY(CheckFieldDepth(*page, within));
  if (!within) {
    return SetError(
        error::kBadAcroForm,
        Concat("Invalid document. Bad AcroForm: a form field of the page lies more than ",
               kMostFieldDepth, " levels deep in its field tree."));
  }
  // The copy is a method of its own for the source too: what it reads there, it reads within a
  // whole allowance of that document.
  page->file().inflate_budget().StartOperation();
  PageCopy copy(*this, source.source_id());
  return copy.CopyPage(*page, target, out);
}

}  // namespace vellumark
