#include "document/pages.h"

#include "document/object_graph.h"

namespace vellumark {
namespace {

bool IsPage(const PdfDictionary& node) {
  const std::string_view type = node.FindName("Type");
  return type.empty() ? !node.HasKey("Kids") : type != "Pages";
}

Status ReadPage(PdfDictionary& page, PageRecord& record) {
  PointerList<PdfDictionary> ancestry;
  VM_TRY(GetAncestry(page, ancestry));
  PdfArray* media_box = nullptr;
  PdfArray* crop_box = nullptr;
  PdfNumber* rotate = nullptr;
  for (const PdfDictionary* node : ancestry) {
    if (!media_box) VM_TRY(node->GetArray("MediaBox", media_box));
    if (!crop_box) VM_TRY(node->GetArray("CropBox", crop_box));
    if (!rotate) VM_TRY(node->GetValue("Rotate", rotate));
  }
  record.dictionary = &page;
  record.crop_box = PdfRectangle::Read(crop_box).value_or(PdfRectangle());
  if (const auto box = PdfRectangle::Read(media_box)) {
    record.media_box = *box;
    if (rotate) record.rotation = (rotate->GetInteger() % 360 + 360) % 360;
  }
  return page.GetReal("UserUnit", record.user_unit, 1);
}

}  // namespace

std::optional<PdfRectangle> PdfRectangle::Read(const PdfArray* array) {
  if (!array || array->Count() != 4) return std::nullopt;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    const auto* number = array->Find<PdfNumber>(i);
    if (!number) return std::nullopt;
    values[i] = number->GetValue();
  }
  return PdfRectangle{values[0], values[1], values[2], values[3]};
}

Status ReadPageRecord(PdfDictionary& page, PageRecord& out) { return ReadPage(page, out); }

Status CollectPages(PdfDictionary& root, PointerList<PdfDictionary>& out) {
  PointerList<PdfDictionary> nodes;
  VM_TRY(FlattenKids({&root}, nodes, IsPage));
  for (PdfDictionary* node : nodes) {
    if (IsPage(*node)) out.push_back(node);
  }
  return Status::Ok();
}

Status CollectAnnotations(const PdfDictionary& page, PointerList<PdfDictionary>& out) {
  const auto invalid = [&] { return page.SetError(error::kBadAnnotation, "Invalid annotation."); };
  PdfObject* value = nullptr;
  VM_TRY(page.GetValue("Annots", value));
  if (IsMissing(value)) return Status::Ok();
  const auto* annots = As<PdfArray>(value);
  if (!annots) return invalid();
  for (int i = 0; i < annots->Count(); ++i) {
    VM_TRY(annots->GetItem(i, value));
    if (IsMissing(value)) continue;
    if (!As<PdfDictionary>(value)) return invalid();
    out.push_back(As<PdfDictionary>(value));
  }
  return Status::Ok();
}

Status LoadPages(const PdfDictionary& catalog, std::vector<PageRecord>& out) {
  PdfDictionary* root = nullptr;
  PointerList<PdfDictionary> pages;
  VM_TRY(catalog.GetDictionary("Pages", root));
  if (root) VM_TRY(CollectPages(*root, pages));
  out.clear();
  out.reserve(pages.size());
  for (PdfDictionary* page : pages) VM_TRY(ReadPage(*page, out.emplace_back()));
  return Status::Ok();
}

}  // namespace vellumark
