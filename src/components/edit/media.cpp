// The media list: the images of the pages, and the save hook that applies its changes.

#include <optional>

#include "components/edit/edit_engine.h"
#include "components/pdf_engine/output_target.h"
#include "content/edit/image_item.h"
#include "content/model/content_item.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

constexpr Status kIndexOutOfBounds{815};

bool HasSource(OwnedList<ImageSource>& sources, const ImageItem* image) {
  for (const auto& source : sources)
    if (source->GetImage() == image) return true;
  return false;
}

/// What the frame header of a JPEG file says (ITU-T T.81, B.2.2).
struct JpegFrame {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
};

int BigEndian16(std::string_view data, size_t at) {
  return (static_cast<uint8_t>(data[at]) << 8) | static_cast<uint8_t>(data[at + 1]);
}

/// The frame header of a JPEG file, found by walking its marker segments (ITU-T T.81, B.1.1).
std::optional<JpegFrame> ReadJpegFrame(std::string_view data) {
  if (!data.starts_with("\xFF\xD8")) return std::nullopt;
  for (size_t at = 2; at + 4 <= data.size();) {
    if (static_cast<uint8_t>(data[at]) != 0xFF) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(data[at + 1]);
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows these
      at += 2;
      continue;
    }
    const size_t length = static_cast<size_t>(BigEndian16(data, at + 2));
    // Every SOFn but DHT (C4), JPG (C8) and DAC (CC), which share the range.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 10 > data.size()) return std::nullopt;
      return JpegFrame{.width = BigEndian16(data, at + 7),
                       .height = BigEndian16(data, at + 5),
                       .components = static_cast<uint8_t>(data[at + 9]),
                       .precision = static_cast<uint8_t>(data[at + 4])};
    }
    if (marker == 0xDA || length < 2) return std::nullopt;  // a scan before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

/// Makes the image show a JPEG file; an image of no kind is left for the image writer to refuse.
void ShowJpeg(std::string_view data, PdfImage& image) {
  const std::optional<JpegFrame> frame = ReadJpegFrame(data);
  if (!frame || frame->width == 0 || frame->height == 0) return;
  const std::string_view space = frame->components == 1   ? "Gray"
                                 : frame->components == 4 ? "CMYK"
                                                          : "RGB";
  if (!image.SetColorSpaceName(space).ok()) return;
  image.type = PdfImage::Type::kJpeg;
  // The image's XObject has the size of its samples; the entry's own size only places it.
  if (image.width <= 0 || image.height <= 0) {
    image.width = frame->width;
    image.height = frame->height;
  }
  image.bits_per_component = frame->precision;
  image.data.Assign(data);
}

}  // namespace

void PdfEditEngine::SetMediaCount(int count) {
  OwnedList<ImageSource>& sources = edit_document().image_sources();
  const size_t size = static_cast<size_t>(std::max(count, 0));
  if (sources.size() > size) {
    sources.erase(sources.begin() + static_cast<ptrdiff_t>(size), sources.end());
    return;
  }
  // A new entry is placed where the engine would place an image now.
  while (sources.size() < size)
    ApplyImageSettings(*sources.emplace_back(std::make_unique<ImageSource>(this)));
}

Status PdfEditEngine::SaveMedia(int index, std::string_view file) {
  OwnedList<ImageItem>& images = edit_document().images();
  if (!IsValidIndex(images, index)) return SetError(kIndexOutOfBounds, "Index out of bounds.");
  ImageItem& image = *images[index];
  if (!file.empty()) {
    // Beside the file, which takes the image's name only when it is whole.
    ByteString unused;
    OutputTarget output(this,
                        {.stream = nullptr, .file = file, .data = unused, .sequential = true});
    VM_TRY(output.Open(""));
    VM_TRY(image.SaveMedia(output.writer()));
    return output.Commit();
  }
  PdfDataStream out(this);
  if (image.output_stream) {
    // The host's stream is closed by its own close, whether the data went in or not.
    out.Open(*image.output_stream);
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
  VM_TRY(PlaceNewMedia());
  return PdfEditEngineBase::BeforeSave();
}

Status PdfEditEngine::PlaceNewMedia() {
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  for (const auto& source : edit_document().image_sources()) {
    if (source->GetImage()) continue;
    // An entry shows what its input stream holds: without one, or on a page outside the
    // document, it has nothing to show or nowhere to go.
    DataStream* input = source->GetInputStream();
    const int page_index = source->position.GetPageIndex();
    if (!input || !IsValidIndex(contents, page_index)) continue;
    ByteString data;
    VM_TRY(input->ReadAll(data));

    position().set_x(source->position.x());
    position().set_y(source->position.y());
    position().SetPageIndex(page_index);
    PageContent& page = *contents[page_index];
    page.AddRawToken("q");
    ImageItem* image = edit_document().AddImage(source.get());
    page.images().push_back({ByteString(), image});
    ShowJpeg(data, image->image);

    horizontal_alignment_ = source->horizontal_alignment;
    vertical_alignment_ = source->vertical_alignment;
    transform_ = {source->scale_x, source->scale_y, source->rotation, source->skew_a,
                  source->skew_b};
    // Unlike a bitmap, the matrix is not scaled to the image's size.
    const std::array<double, 6> matrix =
        ComputePlacementMatrix(image->image.width, image->image.height);
    page.AddChild<MatrixItem>()->Init(std::vector<double>(matrix.begin(), matrix.end()));
    page.AddChild<XObjectItem>()->SetImage(image);
    page.AddRawToken("Q");
  }
  return Status::Ok();
}

}  // namespace vellumark
