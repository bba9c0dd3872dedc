#include "document/form.h"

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
