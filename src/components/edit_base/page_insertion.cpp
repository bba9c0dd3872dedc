#include <set>

#include "components/edit_base/edit_engine_base.h"
#include "components/errors.h"
#include "content/edit/text_style.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

/// The page index of a position whose page was removed: no page, so that what is drawn there
/// fails as out of bounds.
constexpr int kNoPage = -1;

Status InvalidStructure(ConfigurableObject& owner) {
  return owner.SetError(error::kInvalidStructure, "Invalid PDF structure.");
}

}  // namespace

PdfArray* PdfEditEngineBase::GetParentKids(PdfDictionary& page) {
  auto* parent = page.Find<PdfDictionary>("Parent");
  return parent ? parent->Find<PdfArray>("Kids") : nullptr;
}

Status PdfEditEngineBase::InsertKid(PdfArray& kids, PdfObject& kid, const PdfDictionary* before) {
  int position = kids.Count();
  if (before) {
    position = 0;
    for (int i = 0; i < kids.Count(); ++i) {
      PdfDictionary* page = nullptr;
      VM_TRY(kids.GetItem(i, page));
      if (page == before) {
        position = i;
        break;
      }
    }
  }
  kids.Insert(kid, position);
  kids.MarkEnclosingChanged();
  return Status::Ok();
}

PdfReference* PdfEditEngineBase::GetParentReference(PdfDictionary& page) {
  return As<PdfReference>(page.FindEntry("Parent"));
}

Status PdfEditEngineBase::AdjustPageCounts(PdfDictionary& page, int delta) {
  PdfDictionary* node = nullptr;
  VM_TRY(page.GetDictionary("Parent", node));
  // A Parent chain that loops back ends where it would repeat.
  std::set<const PdfDictionary*> visited;
  while (node && visited.insert(node).second) {
    if (!ByteString(node->FindName("Type")).EqualsNoCase("Pages")) break;
    PdfNumber* count = nullptr;
    VM_TRY(node->GetValue("Count", count));
    if (count) {
      node->SetInteger("Count", PdfHelpers::RoundToInt(count->GetValue()) + delta);
      node->MarkEnclosingChanged();
    }
    VM_TRY(node->GetDictionary("Parent", node));
  }
  return Status::Ok();
}

Status PdfEditEngineBase::CreatePageLike(PdfDictionary& page_template, ObjectId& out) {
  PdfDictionary& page = PdfDictionary::Create(document().file());
  out = document().AddIndirectObject(page).id();
  page.SetName("Type", "Page");
  if (PdfObject* parent = page_template.FindEntry("Parent")) {
    if (const auto* reference = As<PdfReference>(parent)) {
      page.SetReference("Parent", reference->id());
    } else {
      page.SetValue("Parent", *parent);
    }
  }
  page.AddDictionary("Resources");
  // Only a box of the template's own; an inherited one is inherited by the new page as well.
  if (const auto* box = As<PdfArray>(page_template.FindEntry("MediaBox"))) {
    double corners[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (const auto* number = box->Find<PdfNumber>(i)) corners[i] = number->GetValue();
    }
    const IoSettings& io = settings().document;
    if (io.default_page_width != 0) corners[2] = io.default_page_width;
    if (io.default_page_height != 0) corners[3] = io.default_page_height;
    VM_TRY(page.SetRectangle("MediaBox", corners[0], corners[1], corners[2], corners[3]));
  }
  page.MarkEnclosingChanged();
  return Status::Ok();
}

Status PdfEditEngineBase::InsertPageRecord(PdfDictionary& page, int index) {
  PageRecord record;
  VM_TRY(ReadPageRecord(page, record));
  EditDocument& document = edit_document();
  const bool inside = IsValidIndex(document.pages(), index);
  document.InsertPageRecord(record, index);
  // The model keeps one page content for each page, in the same order.
  auto content = std::make_unique<PageContent>();
  content->Init(&document);
  VM_TRY(content->Open(&page, document.load_media()));
  OwnedList<PageContent>& contents = document.GetPageContents();
  if (inside && IsValidIndex(contents, index)) {
    contents.insert(contents.begin() + index, std::move(content));
  } else {
    contents.push_back(std::move(content));
  }
  if (inside) MovePositionsWithPages(index, 0, 1);
  return OnPageAdded(record, index);
}

// What the host placed on a page stays on it, rather than land on whichever page takes its index.
void PdfEditEngineBase::MovePositionsWithPages(int index, int removed, int inserted) {
  const auto move = [&](PagePosition& position) {
    const int page = position.GetPageIndex();
    if (page < index) return;
    position.SetPageIndex(page < index + removed ? kNoPage : page - removed + inserted);
  };
  move(position_);
  for (const auto& source : edit_document().image_sources()) move(source->position);
}

Status PdfEditEngineBase::InsertPage(int index) {
  const auto& pages = document().pages();
  if (pages.empty()) return InvalidStructure(*this);
  const bool inside = IsValidIndex(pages, index);
  PdfDictionary* page_template = pages[inside ? index : pages.size() - 1].dictionary();
  PdfArray* kids = page_template ? GetParentKids(*page_template) : nullptr;
  if (!kids) return InvalidStructure(*this);

  ObjectId id;
  VM_TRY(CreatePageLike(*page_template, id));
  PdfReference& reference = PdfReference::Create(document().file(), id);
  VM_TRY(InsertKid(*kids, reference, inside ? page_template : nullptr));

  PdfObject* value = nullptr;
  VM_TRY(reference.GetValue(value));
  auto* page = As<PdfDictionary>(value);
  if (!page) return InvalidStructure(*this);
  VM_TRY(AdjustPageCounts(*page, 1));
  VM_TRY(InsertPageRecord(*page, inside ? index : -1));
  SetModified();
  return Status::Ok();
}

}  // namespace vellumark
