// Where PDFEdit draws: position, alignment and transform, and the text blocks placed by them.

#include <algorithm>
#include <array>

#include "components/edit/edit_engine.h"
#include "components/errors.h"
#include "components/pdf_engine/pdfa.h"
#include "content/model/content_item.h"
#include "pdf/numbers.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

constexpr double kDegree = 0.017453292519943295;
// Taking this from an angle turns a cosine into a sine, since cos(t - 90°) = sin(t);
// ComputePlacementMatrix gets its sine that way.
constexpr double kQuarterTurn = 1.570796326795;
constexpr int kTrigTerms = 8;
constexpr int kMaxStateNames = 9999;

/// The lower-left corner of the visible page: of the CropBox when the page has a usable one,
/// else of the MediaBox (ISO 32000-1 14.11.2). Positions count from there, which is not 0,0 on
/// every page.
std::array<double, 2> PageOrigin(PdfDictionary* page) {
  // Each key is looked up through the page tree, so the box may belong to a parent node. A box
  // without exactly four numbers is passed over and the next key is tried.
  for (const std::string_view key : {"CropBox", "MediaBox"}) {
    const auto* box = As<PdfArray>(PdfHelpers::GetInheritedPageAttribute(page, key));
    if (!box || box->Count() != 4) continue;
    std::array<double, 4> corners{};
    bool usable = true;
    for (int i = 0; usable && i < 4; ++i) {
      const auto* number = As<PdfNumber>(box->GetItemPointer(i));
      usable = number != nullptr;
      if (number) corners[static_cast<size_t>(i)] = number->GetValue();
    }
    // The two corners of a box may come in either order, so the smaller of each pair counts: [612
    // 792 0 0] gives 0,0 just as [0 0 612 792] does.
    if (usable) return {std::min(corners[0], corners[2]), std::min(corners[1], corners[3])};
  }
  return {0, 0};
}

}  // namespace

// A page_index of -2 keeps the current page. The page is selected before the texts are evaluated
// because SetPosition reads the page size and position that they may refer to; an index out of
// bounds returns here with the position unchanged.
Status PdfEditEngine::SetPositionOn(int page_index, std::string_view x, std::string_view y) {
  // -1 selects the last page even when the position is on none, whose index is -1 too.
  if (page_index != -2 && (page_index == -1 || page_index != position().GetPageIndex()))
    VM_TRY(PdfEditEngineBase::SelectPage(page_index));
  return SetPosition(x, y);
}

Status PdfEditEngine::SetTransform(std::string_view x, std::string_view y,
                                   const std::array<std::string_view, 5>& texts) {
  // These are plain numbers, not position expressions, and no page is turned. A text that is no
  // number leaves its coordinate as it was.
  position().set_x(PdfHelpers::ParseNumber(x).value_or(position().x()));
  position().set_y(PdfHelpers::ParseNumber(y).value_or(position().y()));
  // The texts are kept unparsed, in the order scale x, scale y, rotation, skew a, skew b.
  // ComputePlacementMatrix parses them at each use and puts in 1 for a scale and 0 for an angle
  // when a text is no number.
  for (size_t i = 0; i < texts.size(); ++i) transform_[i].Assign(texts[i]);
  return Status::Ok();
}

// Returns the six operands of a PDF text matrix: four for scale, rotation and skew, then the point
// where drawing starts. The width and height describe the box to be placed; they move that point
// but do not scale the content. Angles are in degrees.
std::array<double, 6> PdfEditEngine::ComputePlacementMatrix(double width, double height) {
  const auto number = [&](size_t i, double fallback) {
    return PdfHelpers::ParseNumber(transform_[i].view()).value_or(fallback);
  };
  const double sx = number(0, 1), sy = number(1, 1), r = number(2, 0);
  const double skew_a = number(3, 0), skew_b = number(4, 0);
  const double theta = r * kDegree;
  const double cosine = PdfHelpers::Cosine(theta, kTrigTerms);
  const double sine = PdfHelpers::Cosine(theta - kQuarterTurn, kTrigTerms);

  double x = position().x(), y = position().y();
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  if (const int index = position().GetPageIndex(); IsValidIndex(contents, index)) {
    const std::array<double, 2> origin = PageOrigin(contents[index]->GetPageDictionary());
    x += origin[0];
    y += origin[1];
  }
  // The position marks the right edge for 2, the centre for 1 and the left edge otherwise. A box
  // 100 wide placed at x 300 starts at 200, 250 or 300.
  if (horizontal_alignment_ == 2) {
    x -= width;
  } else if (horizontal_alignment_ == 1) {
    x += -0.5 * width;
  }
  // The matrix wants the lower edge, while for 0 the position marks the top edge, so y drops by
  // the whole height; for 1 it drops by half, and for other values the position is the lower edge
  // already.
  if (vertical_alignment_ == 0) {
    y -= height;
  } else if (vertical_alignment_ == 1) {
    y += -0.5 * height;
  }
  if (r != 0) {
    // A centred axis turns about the centre of the box, another about its corner.
    const double cx = 0.5 * width + x, cy = 0.5 * height + y;
    // Both offsets are taken before x or y changes, so the y line does not see the turned x. With
    // a 100 by 20 box centred on 300,400 and turned by 90 degrees, the corner 250,390 has offsets
    // -50 and -10 and moves to 310,350, which keeps the centre at 300,400.
    const double dx = x - cx, dy = y - cy;
    if (horizontal_alignment_ == 1) x = dx * cosine + cx - dy * sine;
    if (vertical_alignment_ == 1) y = dx * sine + dy * cosine + cy;
  }
  const double tan_b = PdfHelpers::Tangent(skew_b * kDegree, kTrigTerms);
  const double tan_a = PdfHelpers::Tangent(skew_a * kDegree, kTrigTerms);
  // Without skew this is the plain rotation matrix with its first row scaled by sx and its second
  // by sy: 90 degrees at scale 1 gives 0 1 -1 0. Without rotation, skew b changes only the second
  // number and skew a only the third.
  return {sx * (cosine + sine * tan_b),
          sx * (sine - cosine * tan_b),
          sy * (tan_a * cosine - sine),
          sy * (tan_a * sine + cosine),
          x,
          y};
}

Status PdfEditEngine::SelectedPageContent(PageContent*& out) {
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  const int index = position().GetPageIndex();
  if (!IsValidIndex(contents, index))
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  out = contents[index].get();
  // A page whose content cannot be written again would fail only at the save: the edit says so.
  if (!out->IsWritable()) {
    return SetError(error::kUnsupportedFilter,
                    "The page content uses a filter that cannot be written again.");
  }
  return Status::Ok();
}

// Finds or adds a graphics state with the two opacities in the resources that the page uses, and
// hands back its name for the gs operator.
Status PdfEditEngine::SetOpacity(PageContent& page, double stroke, double fill, ByteString& name) {
  name.Clear();
  PdfDictionary* node = page.GetPageDictionary();
  PdfDictionary* resources = nullptr;
  // Resources may be inherited, so the search climbs through Parent until a node has them. The
  // limit of 64 steps ends it when the Parent entries form a loop.
  for (int depth = 0; node && depth < 64; ++depth) {
    VM_TRY(node->GetDictionary("Resources", resources));
    if (resources) break;
    PdfDictionary* parent = nullptr;
    VM_TRY(node->GetDictionary("Parent", parent));
    if (!parent) break;
    node = parent;
  }
  if (!resources) {
    if (!node) return SetError(error::kInvalidStructure, "Invalid PDF structure.");
    // The climb stopped at a node without a Parent, or at the step limit, so the new dictionary
    // goes there and the page inherits it.
    resources = &node->AddDictionary("Resources");
    resources->MarkEnclosingChanged();
  }
  PdfDictionary* states = nullptr;
  VM_TRY(resources->GetDictionary("ExtGState", states));
  if (!states) {
    states = &resources->AddDictionary("ExtGState");
    states->MarkEnclosingChanged();
  }
  for (const PdfDictionaryEntry& entry : states->entries()) {
    const auto* state = As<PdfDictionary>(&entry.value());
    // Only a state of exactly these two entries, in this order, is shared. One with further
    // entries would change more than the opacity of the text.
    if (!state || state->Count() != 2 || state->entries()[0].key() != "ca" ||
        state->entries()[1].key() != "CA")
      continue;
    double ca = 0, CA = 0;
    VM_TRY(state->GetReal("ca", ca));
    VM_TRY(state->GetReal("CA", CA));
    if (ca == fill && CA == stroke) {
      name.Assign(entry.key());
      return Status::Ok();
    }
  }
  // Takes the first free name, so no existing state is replaced: with GS1 and GS2 present the new
  // one is GS3.
  for (int n = 1; n <= kMaxStateNames; ++n) {
    ByteString candidate = "GS";
    candidate.AppendInt(n);
    if (states->FindEntry(candidate.view())) continue;
    PdfDictionary& state = states->AddDictionary(candidate.view());
    // The order matters: the search above recognises a state by ca first and CA second, and would
    // add a new one for each text block if these were swapped.
    VM_TRY(state.SetReal("ca", fill));
    VM_TRY(state.SetReal("CA", stroke));
    state.MarkEnclosingChanged();
    name = std::move(candidate);
    return Status::Ok();
  }
  return Status::Ok();
}

Status PdfEditEngine::AddTextBlock(std::string_view text) {
  PageContent* page = nullptr;
  VM_TRY(SelectedPageContent(page));
  const TextStyle& text_style = style();
  ByteString state;
  // Two zeros stand for no opacity asked, which is what a style text without numbers yields, so no
  // state is set.
  if (text_style.fill_opacity() != 0 || text_style.stroke_opacity() != 0)
    VM_TRY(SetOpacity(*page, text_style.stroke_opacity(), text_style.fill_opacity(), state));
  // The state is set between q and Q so that it ends with this text block and does not reach
  // content added later.
  if (!state.empty()) {
    page->AddRawToken("q");
    page->AddRawToken(Concat("/", state.view(), " gs").view());
  }
  TextObject* object = page->AddChild<TextObject>();
  // Q can be added before the text object is filled: the items below become children of the
  // object, which already stands in front of Q.
  if (!state.empty()) page->AddRawToken("Q");

  const double size = text_style.size();
  // The width is an estimate of half the font size per byte, not a measure of the glyphs: 10 bytes
  // at size 12 count as 60. It matters for alignment and for turning about the centre.
  const std::array<double, 6> matrix =
      ComputePlacementMatrix(0.5 * size * static_cast<double>(text.size()), size);
  object->AddChild<TextMatrixItem>()->Init("Tm", std::vector<double>(matrix.begin(), matrix.end()));
  FontSelectItem* font = object->AddChild<FontSelectItem>();
  font->Init("", size, "Tf");
  const bool enforce = settings().document.enforce_pdfa;
  // Under PDF/A a page that already uses CMYK gets its text colour in CMYK too; the RGB output
  // intent added below is then left out.
  const bool cmyk = enforce && page->UsesCmyk();
  OperatorItem* color = object->AddChild<OperatorItem>();
  if (cmyk) {
    const std::array<double, 4> components = text_style.GetCmyk();
    color->Init("k", {components.begin(), components.end()});
  } else {
    color->Init("rg", {text_style.red(), text_style.green(), text_style.blue()});
  }
  TextOperatorItem* run = object->AddChild<TextOperatorItem>();
  run->InitText("TJ", page, font, text);
  run->GetString()->SetFont(page->GetOrCreateFont(text_style.font_name().view()));
  if (enforce && !cmyk) (void)AddOutputIntent("GTS_PDFA1", document());
  SetModified();
  return Status::Ok();
}

}  // namespace vellumark
