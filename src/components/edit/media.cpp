// The media list: the images of the pages, and the save hook that applies its changes.

#include "components/edit/edit_engine.h"
#include "content/edit/image_item.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

constexpr Status kIndexOutOfBounds{815};

bool HasSource(OwnedList<ImageSource>& sources, const ImageItem* image) {
  for (const auto& source : sources)
    if (source->GetImage() == image) return true;
  return false;
}

}  // namespace

void PdfEditEngine::SetMediaCount(int count) {
  OwnedList<ImageSource>& sources = edit_document().image_sources();
  const size_t size = static_cast<size_t>(std::max(count, 0));
  if (sources.size() > size) {
    sources.erase(sources.begin() + static_cast<ptrdiff_t>(size), sources.end());
    return;
  }
  while (sources.size() < size) sources.push_back(std::make_unique<ImageSource>(this));
}

Status PdfEditEngine::SaveMedia(int index, std::string_view file) {
  OwnedList<ImageItem>& images = edit_document().images();
  if (!IsValidIndex(images, index)) return SetError(kIndexOutOfBounds, "Index out of bounds.");
  ImageItem& image = *images[index];
  PdfDataStream out(this);
  if (!file.empty()) {
    VM_TRY(out.OpenFile(file, OpenMode::kCreate));
    const Status status = image.SaveMedia(out);
    const Status closed = out.Close();
    return status.ok() ? closed : status;
  }
  out.OpenMemory();
  VM_TRY(image.SaveMedia(out));
  image.image.data = out.TakeData();
  return Status::Ok();
}

bool PdfEditEngine::HasChanges() {
  if (PdfEditEngineBase::HasChanges()) return true;
  OwnedList<ImageSource>& sources = edit_document().image_sources();
  bool changed = false;
  for (const auto& image : edit_document().images()) changed |= !HasSource(sources, image.get());
  for (const auto& source : sources) changed |= source->GetImage() == nullptr;
  if (changed) SetModified();
  return changed;
}

Status PdfEditEngine::BeforeSave() {
  // An image that no media entry holds any more leaves every page. Its stream is not written
  // when this engine made it; one of the input stays, as other objects may still use it.
  OwnedList<ImageSource>& sources = edit_document().image_sources();
  OwnedList<ImageItem>& images = edit_document().images();
  for (size_t i = images.size(); i-- > 0;) {
    ImageItem* image = images[i].get();
    if (HasSource(sources, image)) continue;
    for (auto& page : edit_document().GetPageContents()) VM_TRY(page->RemoveImage(image));
    const PdfReference* reference = PdfHelpers::GetObjectReference(image->GetSourceStream());
    if (!reference || !MadeSinceOpen(reference->id())) continue;
    PdfIndirectObject* holder = HolderOf(image->GetSourceStream());
    if (holder) holder->MarkUnchanged();
  }
  return PdfEditEngineBase::BeforeSave();
}

}  // namespace vellumark
