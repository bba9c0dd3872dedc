#include "document/form.h"

#include <algorithm>
#include <unordered_set>

#include "core/number_util.h"
#include "core/string_util.h"
#include "document/indirect_objects.h"
#include "document/object_graph.h"
#include "document/text_entries.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

/// PDFDocEncoding (ISO 32000-1, annex D) as differences from StandardEncoding.
constexpr std::string_view kPdfDocDifferences =
    "24 breve caron circumflex dotaccent hungarumlaut ogonek ring tilde 39 quotesingle 96 grave "
    "128 bullet dagger daggerdbl ellipsis emdash endash florin fraction guilsinglleft "
    "guilsinglright minus perthousand quotedblbase quotedblleft quotedblright quoteleft quoteright "
    "quotesinglbase trademark fi fl Lslash OE Scaron Ydieresis Zcaron dotlessi lslash oe scaron "
    "zcaron 160 Euro 164 currency 166 brokenbar 168 dieresis copyright ordfeminine 172 logicalnot "
    ".notdef registered macron degree plusminus twosuperior threesuperior acute mu 183 "
    "periodcentered cedilla onesuperior ordmasculine 188 onequarter onehalf threequarters 192 "
    "Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex "
    "Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde "
    "Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave "
    "aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute ecircumflex edieresis "
    "igrave iacute icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde odieresis "
    "divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis";

ObjectId AddPdfDocEncoding(PdfDocument& document) {
  PdfDictionary& encoding = PdfDictionary::Create(document.file());
  encoding.SetName("Type", "Encoding");
  PdfArray& differences = encoding.AddArray("Differences");
  for (std::string_view rest = kPdfDocDifferences; !rest.empty();) {
    const std::string_view word = CutAtChar(rest, ' ');
    if (IsDigit(word.front())) {
      differences.AppendInteger(TextToInt(word));
    } else {
      differences.AppendName(word);
    }
  }
  return document.AddIndirectObject(encoding).id();
}

PdfDictionary& AddFormFont(PdfDocument& document, PdfDictionary& fonts, std::string_view name,
                           std::string_view base_font) {
  PdfDictionary& font = PdfDictionary::Create(document.file());
  font.SetName("Type", "Font");
  font.SetName("Subtype", "Type1");
  font.SetName("Name", name);
  font.SetName("BaseFont", base_font);
  DocumentHelpers::SetIndirectEntry(fonts, document, font, name);
  return font;
}

Status GetAcroForm(PdfDocument& document, PdfDictionary*& out) {
  VM_TRY(document.GetCatalog(out));
  return out ? out->GetDictionary("AcroForm", out) : Status::Ok();
}

Status CollectPageSignatureWidgets(const PdfDocument& document, PointerList<PdfDictionary>& out) {
  std::unordered_set<const PdfObject*> seen_arrays;
  PointerList<PdfDictionary> pages;
  VM_TRY(document.CollectAnnotatedPages(pages));
  for (PdfDictionary* page : pages) {
    const PdfObject* array = page->Find("Annots");
    if (array && !seen_arrays.insert(array).second) continue;
    PointerList<PdfDictionary> annotations;
    VM_TRY(CollectAnnotations(*page, annotations));
    for (PdfDictionary* annotation : annotations) {
      bool wanted = annotation->HasKey("Kids");
      if (!wanted) VM_TRY(IsSignatureField(*annotation, wanted));
      if (wanted) out.push_back(annotation);
    }
  }
  return Status::Ok();
}

bool IsAnnotation(const PdfDictionary* node) {
  return node && (node->FindName("Type") == "Annot" || node->FindName("Subtype") == "Widget");
}

}  // namespace

Status ExpandFieldKids(const PdfArray* fields, PointerList<PdfDictionary>& out) {
  PointerList<PdfDictionary> roots;
  VM_TRY(AppendDictionaries(fields, roots));
  return FlattenKids(roots, out);
}

Status CollectFields(PdfDocument& document, PointerList<PdfDictionary>& out) {
  PdfDictionary* form = nullptr;
  PdfArray* fields = nullptr;
  VM_TRY(GetAcroForm(document, form));
  if (form) VM_TRY(form->GetArray("Fields", fields));
  PointerList<PdfDictionary> roots;
  VM_TRY(AppendDictionaries(fields, roots));
  VM_TRY(CollectPageSignatureWidgets(document, roots));
  return FlattenKids(roots, out);
}

namespace {

using Skimmed = DictionarySkim::Kind;

/// What decides where a field or widget stands in the list, in this order.
constexpr std::string_view kFieldKeys[] = {"Kids", "FT", "T", "V"};

uint64_t KeyOf(ObjectId id) {
  return (uint64_t{static_cast<uint32_t>(id.number)} << 32) | static_cast<uint32_t>(id.generation);
}

/// The objects met: a bit a number for those of a file of that many objects, as a form of many
/// fields has, and a set for the others.
class ObjectIdSet {
 public:
  explicit ObjectIdSet(PdfFile& file)
      : reach_(2 * static_cast<size_t>(std::max(file.root_objects().Count(), 0)) + 1024) {}

  /// Whether `id` was not met before.
  bool Insert(ObjectId id) {
    if (id.generation != 0 || id.number < 0 || static_cast<size_t>(id.number) >= reach_)
      return others_.insert(KeyOf(id)).second;
    const auto number = static_cast<size_t>(id.number);
    if (number >= numbers_.size()) numbers_.resize(reach_);
    if (numbers_[number]) return false;
    numbers_[number] = true;
    return true;
  }

 private:
  size_t reach_;
  std::vector<bool> numbers_;
  std::unordered_set<uint64_t> others_;
};

}  // namespace

Status FormFieldList::Collect(PdfDocument& document) {
  file_ = &document.file();
  nodes_.clear();
  kids_.clear();
  skimmed_roots_.clear();
  PdfDictionary* catalog = nullptr;
  VM_TRY(document.GetCatalog(catalog));
  std::vector<Entry> roots;
  if (std::optional<ObjectIdList> listed = catalog ? SkimFields(*catalog) : std::nullopt) {
    roots.reserve(listed->size());
    for (size_t i = 0; i < listed->size(); ++i) {
      std::optional<Entry> entry;
      VM_TRY(TakeObject((*listed)[i], entry));
      if (entry) roots.push_back(*entry);
    }
  } else if (catalog) {
    PdfDictionary* form = nullptr;
    PdfArray* fields = nullptr;
    VM_TRY(catalog->GetDictionary("AcroForm", form));
    if (form) VM_TRY(form->GetArray("Fields", fields));
    if (fields) roots.reserve(static_cast<size_t>(fields->Count()));
    for (int i = 0; fields && i < fields->Count(); ++i) {
      std::optional<Entry> entry;
      VM_TRY(TakeItem(*fields, i, entry));
      if (entry) roots.push_back(*entry);
    }
  }
  skimmed_roots_.reserve(static_cast<size_t>(std::count_if(
      roots.begin(), roots.end(), [](const Entry& root) { return !root.node.dictionary; })));
  for (size_t i = 0; i < roots.size(); ++i) {
    if (!roots[i].node.dictionary) skimmed_roots_.emplace_back(KeyOf(roots[i].node.id), i);
  }
  // Mostly in order already.
  if (!std::is_sorted(skimmed_roots_.begin(), skimmed_roots_.end()))
    std::sort(skimmed_roots_.begin(), skimmed_roots_.end());
  // Apart from the roots, which a few more would make grow by half or double.
  std::vector<Entry> widgets;
  VM_TRY(CollectPageWidgets(document, roots, widgets));
  skimmed_roots_ = {};
  const Status flattened = Flatten(std::move(roots), std::move(widgets));
  kids_ = {};
  return flattened;
}

std::optional<ObjectIdList> FormFieldList::SkimFields(const PdfDictionary& catalog) const {
  const auto* reference = As<PdfReference>(catalog.FindEntry("AcroForm"));
  const PdfReference* listed =
      reference ? file_->root_objects().FindReference(reference->id()) : nullptr;
  if (!listed || listed->target()) return std::nullopt;
  static constexpr std::string_view kKeys[] = {"Fields"};
  std::optional<DictionarySkim> skim = file_->SkimDictionary(reference->id(), kKeys);
  if (!skim) return std::nullopt;
  DictionarySkim::Value& fields = skim->values[0];
  if (fields.kind == Skimmed::kAbsent) return ObjectIdList();
  if (fields.kind != Skimmed::kArray || !fields.only_references) return std::nullopt;
  return std::move(fields.references);
}

std::optional<FormFieldList::Entry> FormFieldList::Skim(ObjectId id) {
  // An unread object is asked about without making a reference to it, which would cost a field
  // that is only skimmed as much as its record does.
  if (!file_->root_objects().IsUnloaded(id)) {
    const PdfReference* listed = file_->root_objects().FindReference(id);
    const PdfIndirectObject* loaded = listed ? listed->target() : nullptr;
    auto* dictionary = loaded ? As<PdfDictionary>(&loaded->value()) : nullptr;
    if (!dictionary) return std::nullopt;
    Entry entry;
    entry.node.dictionary = dictionary;
    return entry;
  }
  std::optional<DictionarySkim> skim = file_->SkimDictionary(id, kFieldKeys);
  if (!skim) return std::nullopt;
  // The skim read the object as the parser would: it is a dictionary, and loads without a fault.
  Entry entry;
  entry.node.id = id;
  DictionarySkim::Value& kids = skim->values[0];
  const DictionarySkim::Value& type = skim->values[1];
  entry.has_kids = kids.kind != Skimmed::kAbsent;
  entry.kids_known = !entry.has_kids || (kids.kind == Skimmed::kArray && kids.only_references &&
                                         kids_.size() + kids.references.size() <= UINT32_MAX);
  if (entry.has_kids && entry.kids_known) {
    entry.first_kid = static_cast<uint32_t>(kids_.size());
    entry.kid_count = static_cast<uint32_t>(kids.references.size());
    for (size_t i = 0; i < kids.references.size(); ++i) kids_.push_back(kids.references[i]);
  }
  // As IsSignatureField: a node's own FT decides; without one, a node with a name or a value asks
  // its ancestors, which the skim does not tell, and any other is a mere widget.
  if (type.kind == Skimmed::kName) {
    entry.node.verdict =
        EqualsNoCase(type.text.view(), "Sig") ? Verdict::kSignature : Verdict::kOther;
  } else if (type.kind == Skimmed::kAbsent && skim->values[2].kind == Skimmed::kAbsent &&
             skim->values[3].kind == Skimmed::kAbsent) {
    entry.node.verdict = Verdict::kOther;
  }
  entry.node.value_is_reference = skim->values[3].kind == Skimmed::kReference;
  return entry;
}

Status FormFieldList::TakeItem(const PdfArray& array, int index, std::optional<Entry>& out) {
  const auto* reference = As<PdfReference>(array.GetItemPointer(index));
  out = reference ? Skim(reference->id()) : std::nullopt;
  if (out) return Status::Ok();
  PdfDictionary* dictionary = nullptr;
  VM_TRY(array.GetItem(index, dictionary));
  if (dictionary) out.emplace().node.dictionary = dictionary;
  return Status::Ok();
}

Status FormFieldList::TakeObject(ObjectId id, std::optional<Entry>& out) {
  out = Skim(id);
  if (out) return Status::Ok();
  PdfIndirectObject* object = nullptr;
  VM_TRY(file_->ResolveObject(id, object));
  if (auto* dictionary = object ? As<PdfDictionary>(&object->value()) : nullptr)
    out.emplace().node.dictionary = dictionary;
  return Status::Ok();
}

Status FormFieldList::LoadSkimmed(ObjectId id, PdfDictionary*& out) {
  // A skim found a dictionary there, so anything else is a fault of ours.
  PdfIndirectObject* object = nullptr;
  VM_TRY(file_->ResolveObject(id, object));
  out = object ? As<PdfDictionary>(&object->value()) : nullptr;
  if (!out) return file_->SetError(error::kPdfInternal, "Internal error.");
  return Status::Ok();
}

Status FormFieldList::Load(Node& node) {
  return node.dictionary ? Status::Ok() : LoadSkimmed(node.id, node.dictionary);
}

const FormFieldList::Entry* FormFieldList::FindSkimmed(const std::vector<Entry>& roots,
                                                       ObjectId id) const {
  if (!file_->root_objects().IsUnloaded(id)) return nullptr;
  const uint64_t key = KeyOf(id);
  const auto found = std::lower_bound(skimmed_roots_.begin(), skimmed_roots_.end(),
                                      std::pair<uint64_t, size_t>(key, 0));
  return found != skimmed_roots_.end() && found->first == key ? &roots[found->second] : nullptr;
}

std::optional<FormFieldList::Entry> FormFieldList::SkimAnnotation(const std::vector<Entry>& roots,
                                                                  ObjectId id, bool& known) {
  // Mostly the fields' own widgets, which the Fields gave already.
  if (const Entry* listed = FindSkimmed(roots, id)) {
    known = true;
    if (!listed->has_kids && listed->node.verdict == Verdict::kOther) return std::nullopt;
    return *listed;
  }
  std::optional<Entry> entry = Skim(id);
  known = entry.has_value();
  return entry;
}

Status FormFieldList::AddAnnotation(Entry entry, std::vector<Entry>& out) {
  // Its own Kids make a node worth expanding, and a signature field is one to load.
  Node& node = entry.node;
  bool wanted = node.dictionary ? node.dictionary->HasKey("Kids") : entry.has_kids;
  if (!wanted && node.verdict == Verdict::kUnknown) {
    VM_TRY(Load(node));
    VM_TRY(vellumark::IsSignatureField(*node.dictionary, wanted));
  }
  wanted = wanted || node.verdict == Verdict::kSignature;
  if (wanted) out.push_back(entry);
  return Status::Ok();
}

Status FormFieldList::TakeAnnotations(const PdfArray& annots, int first,
                                      const std::vector<Entry>& roots, std::vector<Entry>& out) {
  // As CollectAnnotations, where an annotation that a skim tells about stays unread.
  for (int i = first; i < annots.Count(); ++i) {
    const auto* reference = As<PdfReference>(annots.GetItemPointer(i));
    bool known = false;
    std::optional<Entry> entry;
    if (reference) entry = SkimAnnotation(roots, reference->id(), known);
    if (!known) {
      PdfObject* value = nullptr;
      VM_TRY(annots.GetItem(i, value));
      if (IsMissing(value)) continue;
      auto* dictionary = As<PdfDictionary>(value);
      if (!dictionary) return file_->SetError(error::kBadAnnotation, "Invalid annotation.");
      entry.emplace().node.dictionary = dictionary;
    }
    if (entry) VM_TRY(AddAnnotation(*entry, out));
  }
  return Status::Ok();
}

Status FormFieldList::TakeAnnotations(const AnnotatedPages& pages, const AnnotatedPage& page,
                                      const std::vector<Entry>& roots, std::vector<Entry>& out,
                                      size_t& done) {
  for (done = 0; done < page.count; ++done) {
    bool known = false;
    std::optional<Entry> entry = SkimAnnotation(roots, pages.items[page.first + done], known);
    if (!known) return Status::Ok();
    if (entry) VM_TRY(AddAnnotation(*entry, out));
  }
  return Status::Ok();
}

Status FormFieldList::LoadPage(AnnotatedPage& page) {
  return page.page ? Status::Ok() : LoadSkimmed(page.id, page.page);
}

Status FormFieldList::CollectPageWidgets(PdfDocument& document, const std::vector<Entry>& roots,
                                         std::vector<Entry>& out) {
  // An Annots array is searched once, however many pages share it: one that is an indirect object
  // goes by its name, one written in a page by the page's, and one in a page written in place by
  // its address. A page left unread gives the same names as when it is loaded.
  ObjectIdSet seen_objects(*file_);
  ObjectIdSet seen_pages(*file_);
  std::unordered_set<const PdfObject*> seen_direct;
  AnnotatedPages pages;
  VM_TRY(document.CollectAnnotatedPages(pages));
  for (AnnotatedPage& found : pages.pages) {
    if (!found.page && found.annots_object) {
      // The array object alone is read, when it is one; anything else, a failure among them, is
      // left to the page's own look-up of its Annots.
      PdfIndirectObject* object = nullptr;
      if (!file_->ResolveObject(*found.annots_object, object).ok()) object = nullptr;
      if (const auto* annots = object ? As<PdfArray>(&object->value()) : nullptr) {
        if (!seen_objects.Insert(*found.annots_object)) continue;
        VM_TRY(TakeAnnotations(*annots, 0, roots, out));
        continue;
      }
      VM_TRY(LoadPage(found));
    } else if (!found.page) {
      if (!seen_pages.Insert(found.id)) continue;
      size_t done = 0;
      VM_TRY(TakeAnnotations(pages, found, roots, out, done));
      if (done == found.count) continue;
      // An item that only its object can tell about: the search goes on in the page's own array.
      VM_TRY(LoadPage(found));
      const auto* annots = found.page->Find<PdfArray>("Annots");
      if (!annots) return file_->SetError(error::kPdfInternal, "Internal error.");
      VM_TRY(TakeAnnotations(*annots, static_cast<int>(done), roots, out));
      continue;
    }

    const PdfDictionary& page = *found.page;
    if (const PdfObject* array = page.Find("Annots")) {
      const PdfIndirectObject* holder = HolderOf(array);
      const PdfIndirectObject* page_holder = HolderOf(&page);
      const bool first = holder        ? seen_objects.Insert(holder->id())
                         : page_holder ? seen_pages.Insert(page_holder->id())
                                       : seen_direct.insert(array).second;
      if (!first) continue;
    }
    PdfObject* value = nullptr;
    VM_TRY(page.GetValue("Annots", value));
    if (IsMissing(value)) continue;
    const auto* annots = As<PdfArray>(value);
    if (!annots) return page.SetError(error::kBadAnnotation, "Invalid annotation.");
    VM_TRY(TakeAnnotations(*annots, 0, roots, out));
  }
  return Status::Ok();
}

Status FormFieldList::Flatten(std::vector<Entry> roots, std::vector<Entry> more) {
  // A dictionary that is the value of an indirect object goes by the object's name, which a skim
  // of it knows too; any other by its address.
  ObjectIdSet visited_objects(*file_);
  std::unordered_set<const PdfObject*> visited_direct;
  const auto first_visit = [&](const Node& node) {
    if (!node.dictionary) return visited_objects.Insert(node.id);
    if (const PdfIndirectObject* holder = HolderOf(node.dictionary))
      return visited_objects.Insert(holder->id());
    return visited_direct.insert(node.dictionary).second;
  };
  std::unordered_set<const PdfObject*> visited_arrays;
  // Mostly fields without kids.
  nodes_.reserve(roots.size() + more.size());
  // Depth first from each root in turn: the kids of a node stand on the stack, in reverse.
  std::vector<Entry> pending;
  for (size_t root = 0; root < roots.size() + more.size(); ++root) {
    pending.push_back(root < roots.size() ? roots[root] : more[root - roots.size()]);
    while (!pending.empty()) {
      const Entry entry = pending.back();
      pending.pop_back();
      if (!first_visit(entry.node)) continue;
      nodes_.push_back(entry.node);

      const size_t first_kid = pending.size();
      if (entry.node.dictionary || !entry.kids_known) {
        Node& node = nodes_.back();
        VM_TRY(Load(node));
        PdfArray* kids = nullptr;
        VM_TRY(node.dictionary->GetArray("Kids", kids));
        // A direct array of kids, as a skim reads it, belongs to one node alone.
        if (!kids || !visited_arrays.insert(kids).second) continue;
        for (int i = 0; i < kids->Count(); ++i) {
          std::optional<Entry> kid;
          VM_TRY(TakeItem(*kids, i, kid));
          if (kid) pending.push_back(*kid);
        }
      } else {
        for (uint32_t i = 0; i < entry.kid_count; ++i) {
          std::optional<Entry> kid;
          VM_TRY(TakeObject(kids_[entry.first_kid + i], kid));
          if (kid) pending.push_back(*kid);
        }
      }
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_kid), pending.end());
    }
  }
  return Status::Ok();
}

Status FormFieldList::IsSignatureField(size_t index, bool& is_signature) {
  Node& node = nodes_[index];
  if (node.verdict != Verdict::kUnknown) {
    is_signature = node.verdict == Verdict::kSignature;
    return Status::Ok();
  }
  VM_TRY(Load(node));
  return vellumark::IsSignatureField(*node.dictionary, is_signature);
}

Status FormFieldList::Get(size_t index, PdfDictionary*& out) {
  VM_TRY(Load(nodes_[index]));
  out = nodes_[index].dictionary;
  return Status::Ok();
}

Status FormFieldList::FindByValue(const PdfObject& value, PdfDictionary*& out) {
  out = nullptr;
  for (Node& node : nodes_) {
    // A V written in place is an object of its own, which no other look-up gives.
    if (!node.dictionary && !node.value_is_reference) continue;
    VM_TRY(Load(node));
    if (node.dictionary->Find("V") == &value) {
      out = node.dictionary;
      return Status::Ok();
    }
  }
  return Status::Ok();
}

Status IsSignatureField(PdfDictionary& node, bool& is_signature) {
  PointerList<PdfDictionary> ancestry = {&node};
  if (!node.HasKey("FT") && (node.HasKey("T") || node.HasKey("V"))) {
    VM_TRY(GetAncestry(node, ancestry));
  }
  ShortString type;
  for (const PdfDictionary* field : ancestry) {
    if (type.empty()) VM_TRY(field->GetName("FT", type));
  }
  is_signature = type.EqualsNoCase("Sig");
  return Status::Ok();
}

Status GetPartialFieldName(const PdfDictionary& field, ByteString& out) {
  return DocumentHelpers::GetText(field, "T", out);
}

Status GetFullFieldName(PdfDictionary& field, ByteString& out) {
  PointerList<PdfDictionary> ancestry;
  VM_TRY(GetAncestry(field, ancestry));
  out.Clear();
  for (const PdfDictionary* node : ancestry) {
    ByteString name;
    VM_TRY(GetPartialFieldName(*node, name));
    if (!name.empty()) out = Concat(name, out.empty() ? "" : ".", out);
  }
  return Status::Ok();
}

PdfDictionary* FindWidget(PdfDictionary& field) {
  if (IsAnnotation(&field)) return &field;
  const auto* kids = field.Find<PdfArray>("Kids");
  for (int i = 0; kids && i < kids->Count(); ++i) {
    if (auto* kid = kids->Find<PdfDictionary>(i); IsAnnotation(kid)) return kid;
  }
  return nullptr;
}

void AddFormDefaultResources(PdfDocument& document, PdfDictionary& form) {
  if (form.FindString("DA").empty()) form.SetString("DA", kDefaultAppearance);
  if (form.Find<PdfDictionary>("DR")) return;
  PdfDictionary& resources = form.AddDictionary("DR");
  PdfDictionary& fonts = resources.AddDictionary("Font");
  const ObjectId encoding = AddPdfDocEncoding(document);
  AddFormFont(document, fonts, "Helv", "Helvetica").SetReference("Encoding", encoding);
  AddFormFont(document, fonts, "ZaDb", "ZapfDingbats");
  resources.AddDictionary("Encoding").SetReference("PDFDocEncoding", encoding);
}

Status SeparateFormResources(PdfDocument& document) {
  PdfDictionary* form = nullptr;
  PdfDictionary* resources = nullptr;
  VM_TRY(GetAcroForm(document, form));
  if (form) VM_TRY(form->GetDictionary("DR", resources));
  if (!resources) return Status::Ok();
  for (const PageRecord& page : document.pages()) {
    if (PdfHelpers::GetInheritedPageAttribute(page.dictionary(), "Resources") != resources)
      continue;
    DocumentHelpers::SetIndirectEntry(*form, document, CopyDirectObject(*resources), "DR");
    form->MarkEnclosingChanged();
    break;
  }
  return Status::Ok();
}

}  // namespace vellumark
