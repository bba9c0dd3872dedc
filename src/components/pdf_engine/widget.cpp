/*
 * Handles the visible side of a signature: its place, size, pages and font. Properties are set and
 * read by name through one table of pointers into a WidgetSettings, with an overload of Store or
 * Show for each type of variable. Sizes, offsets and pages stay text until PrepareWidget parses
 * them into the appearance of a new signature, where it also resolves negative offsets and chooses
 * the font. Reading goes the other way: an existing signature's appearance is turned back into a
 * temporary WidgetSettings, and the same table looks up the name.
 */
#include <algorithm>
#include <functional>
#include <numeric>
#include <variant>

#include "components/pdf_engine/engine_base.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

constexpr double kEpsilon = 1e-5;
constexpr int kLastVersionWithoutCidFonts = 120;
/// Fonts with the metrics or at least the coverage of the default fallback font, for systems that
/// lack it.
constexpr std::string_view kSubstituteFonts[] = {"Liberation Sans", "DejaVu Sans"};
// The order must follow PositionAnchor, whose values start at 1: entry 0, "None", is value 1, and
// "BottomRight" is 3.
constexpr std::string_view kAnchorNames[] = {"None",    "BottomLeft", "BottomRight",
                                             "TopLeft", "TopRight",   "Center"};

using Variable = std::variant<ByteString*, bool*, int*, double*, PositionAnchor*>;

// The result points into `widget`, so it may be used only while that object lives. Names are
// compared without regard to case, and an unknown one gives an empty result.
std::optional<Variable> FindWidgetProperty(WidgetSettings& widget, std::string_view name) {
  SignatureAppearance& a = widget.appearance;
  const std::pair<std::string_view, Variable> properties[] = {
      {"Width", &widget.width},
      {"Height", &widget.height},
      {"OffsetX", &widget.offset_x},
      {"OffsetY", &widget.offset_y},
      {"Pages", &widget.pages},
      {"FontName", &widget.font_name},
      {"Invisible", &widget.invisible},
      {"PositionAnchor", &a.position_anchor},
      {"Rotation", &a.rotation},
      {"TitleFontSize", &a.title_font_size},
      {"SectionTitleFontSize", &a.section_title_font_size},
      {"SectionTextFontSize", &a.section_text_font_size},
      {"DateFontSize", &a.date_font_size},
      {"IgnoreExistingAppearance", &a.ignore_existing_appearance},
      {"Print", &a.flags.print},
      {"NoZoom", &a.flags.no_zoom},
      {"NoRotate", &a.flags.no_rotate},
      {"NoView", &a.flags.no_view},
      {"ReadOnly", &a.flags.read_only},
      {"Locked", &a.flags.locked},
      {"ToggleNoView", &a.flags.toggle_no_view},
      {"LockedContents", &a.flags.locked_contents},
  };
  for (const auto& [known, variable] : properties) {
    if (EqualsNoCase(known, name)) return variable;
  }
  return {};
}

void Store(ByteString& variable, const ConfigRequest& text) { variable = text.value; }
void Store(bool& variable, const ConfigRequest& text) { variable = text.ValueIsTrue(); }
void Store(int& variable, const ConfigRequest& text) { variable = text.GetIntValue(); }
// Text that is not a number is stored as 0.
void Store(double& variable, const ConfigRequest& text) {
  variable = PdfHelpers::ParseNumber(text.value).value_or(0);
}

/// By name or by number.
void Store(PositionAnchor& variable, const ConfigRequest& text) {
  // "BottomRight" and "3" both give value 3. Text that matches no entry, such as "9", leaves
  // kNone.
  variable = PositionAnchor::kNone;
  for (int i = 0; IsValidIndex(std::span(kAnchorNames), i); ++i) {
    if (text.value.EqualsNoCase(kAnchorNames[i]) || text.GetIntValue() == i + 1)
      variable = PositionAnchor{i + 1};
  }
}

ByteString Show(const ByteString& value) { return value; }
ByteString Show(bool value) { return value ? "True" : "False"; }
// Undoes the offset of Store: value 3 shows entry 2, "BottomRight". The value must be one of the
// named anchors, from 1 up.
ByteString Show(PositionAnchor value) { return kAnchorNames[static_cast<int>(value) - 1]; }
ByteString Show(int value) { return Concat(value); }

ByteString Show(double value) {
  ByteString text;
  PdfHelpers::FormatNumber(value, text).Ignore();
  return text;
}

Status UnknownProperty(ConfigurableObject& engine, std::string_view name) {
  return engine.SetError(error::kIndexOutOfBounds,
                         Concat("Unknown widget property \"", name, "\"."));
}

/// `count_pages` is called only for a list that names pages, so that a signature on the first page
/// does not walk the page tree.
std::vector<int> ParseWidgetPages(std::string_view text, const std::function<int()>& count_pages) {
  ByteString list = StringUtil::ToLower(StringUtil::Trim(text));
  std::vector<int> pages;
  // No text means the first page, as pages are counted from 0.
  if (list.empty()) return {0};
  const int page_count = count_pages();
  if (list == "all" || list == "*") {
    pages.resize(page_count);
    std::iota(pages.begin(), pages.end(), 0);
  } else {
    // The words become numbers before the list is split: with 10 pages, "first,3,last" turns into
    // "0,3,9".
    list.ReplaceAll("first", "0");
    list.ReplaceAll("last", Concat(page_count - 1));
    for (const std::string_view piece : StringList::Split(list, ",", {.trim_blanks = true})) {
      const int64_t page = TextToLong(piece);
      // Pages outside the document are dropped: with 5 pages, "1,12" leaves page 1. A page named
      // twice stays in the list twice.
      if (page >= 0 && page < page_count) pages.push_back(static_cast<int>(page));
    }
  }
  // If nothing is left, the signature goes on the first page.
  return pages.empty() ? std::vector{0} : pages;
}

}  // namespace

// Only an unknown name is an error. A value that does not fit is stored as the default of its type
// or, for the text properties, kept until PrepareWidget parses it.
Status PdfEngineBase::SetWidgetProperty(std::string_view name, std::string_view value) {
  const std::optional<Variable> variable = FindWidgetProperty(settings_.widget, name);
  if (!variable) return UnknownProperty(*this, name);
  ConfigRequest text;
  text.value = value;
  std::visit([&text](auto* target) { Store(*target, text); }, *variable);
  return Status::Ok();
}

Status PdfEngineBase::GetWidgetProperty(int index, std::string_view name, ByteString& value) {
  return WithDocument(Save::kNever, [&] {
    VM_TRY(CheckDocumentSigned());
    const SignatureDictionary* signature = document_->GetSignature(index);
    if (!signature) return IndexOutOfBounds();

    WidgetSettings widget;
    // The assignment copies the appearance and yields the copy, so `a` refers to widget.appearance
    // and not to the signature.
    const SignatureAppearance& a = widget.appearance = signature->appearance;
    widget.width = Show(a.width);
    widget.height = Show(a.height);
    widget.offset_x = Show(a.offset_x);
    widget.offset_y = Show(a.offset_y);
    widget.invisible = signature->invisible;
    // Joined by commas, pages 0 and 2 read "0,2", a form that ParseWidgetPages takes back.
    for (const int page : a.pages)
      widget.pages.Append(Concat(widget.pages.empty() ? "" : ",", page));

    const std::optional<Variable> variable = FindWidgetProperty(widget, name);
    if (!variable) return UnknownProperty(*this, name);
    // The variant points into the local `widget`, so the value is turned into text before that
    // goes out of scope.
    value = std::visit([](const auto* source) { return Show(*source); }, *variable);
    return Status::Ok();
  });
}

Status PdfEngineBase::ResolveFallbackFont(std::shared_ptr<const FontFile>& out) {
  // A font that stands in for a missing one leaves no trace of it: the method succeeds.
  const ByteString before = last_error_text();
  const Status status = fonts_.ResolveFontFile(fonts_.fallback_font(), out);
  // Substitutes are tried only for the library's default fallback font. If another was configured,
  // its absence is reported.
  if (status.ok() || fonts_.fallback_font() != FontLibrary().fallback_font()) return status;
  // Kept because the attempts below can overwrite it. If they all fail, the caller gets the error
  // about the font that was asked for.
  const ByteString text = last_error_text();
  for (const std::string_view name : kSubstituteFonts) {
    if (fonts_.ResolveFontFile(name, out).ok()) {
      SetErrorText(before);
      return Status::Ok();
    }
  }
  return SetError(status, text);
}

// Leaves appearance.font_file empty if a standard font will do, and otherwise resolves a font
// file. A named font that cannot be found is an error, while the fallback for unusual characters
// may fail quietly.
Status PdfEngineBase::ChooseFont(SignatureDictionary& signature) {
  const WidgetSettings& widget = settings_.widget;
  SignatureAppearance& appearance = signature.appearance;
  const std::string_view name = StringUtil::Trim(widget.font_name, " \r\n");
  const bool must_embed = settings_.document.enforce_pdfa;
  appearance.standard_font = StandardFontId(name);

  // PDF/A requires embedded fonts, so even without a name a font file is needed.
  if (name.empty() && must_embed) return ResolveFallbackFont(appearance.font_file);
  // A standard font named without a font directory and outside PDF/A goes on to the test of
  // characters below; any other name must lead to a file.
  if (!name.empty() &&
      (must_embed || !widget.font_dir.empty() || appearance.standard_font == StandardFont::kNone)) {
    return fonts_.ResolveFontFile(name, appearance.font_file, widget.font_dir);
  }
  // A standard font would show question marks for the signer's name. Without a better one, it does.
  if (!FitsWinAnsi(Concat(settings_.signing.signing_cert.GetSubject(), signature.signer_name))) {
    // The failed attempt would leave its message behind although signing goes on, so the earlier
    // text is put back.
    const ByteString before = last_error_text();
    if (!ResolveFallbackFont(appearance.font_file).ok()) SetErrorText(before);
  }
  return Status::Ok();
}

// Fills the signature's appearance from the widget settings. The signer's name must already be
// set, and the handler is not needed.
Status PdfEngineBase::PrepareWidget(SignatureDictionary& signature) {
  const WidgetSettings& widget = settings_.widget;
  signature.invisible = widget.invisible;
  // Copies the whole appearance first. The lines below then overwrite the parts that the settings
  // hold as text.
  SignatureAppearance& a = signature.appearance = widget.appearance;
  a.width = PdfHelpers::ParseNumber(widget.width).value_or(SignatureAppearance::kDefaultSide);
  a.height = PdfHelpers::ParseNumber(widget.height).value_or(SignatureAppearance::kDefaultSide);
  a.offset_x = PdfHelpers::ParseNumber(widget.offset_x).value_or(0);
  a.offset_y = PdfHelpers::ParseNumber(widget.offset_y).value_or(0);
  a.pages =
      ParseWidgetPages(widget.pages, [&] { return static_cast<int>(document_->pages().size()); });

  const bool anchored = a.position_anchor != PositionAnchor::kNone;
  const PageRecord* first = nullptr;
  // The first page is fetched only if a negative offset has to be measured against it. An anchor
  // makes the offsets' signs irrelevant here.
  if (!anchored && (a.offset_x < 0 || a.offset_y < 0)) VM_TRY(document_->GetPage(0, first));
  // A negative offset counts back from the far edge: -100 on a page 612 wide becomes 512. Without
  // a page to measure, its absolute value is used. The first page's size serves for all pages of
  // the signature.
  if (!anchored && a.offset_x < 0) a.offset_x = !first ? -a.offset_x : first->width() + a.offset_x;
  if (!anchored && a.offset_y < 0) a.offset_y = !first ? -a.offset_y : first->height() + a.offset_y;
  // Tested after negative offsets are resolved, or -100 would pass for unset. Both offsets must be
  // near zero: 0 and 0 give automatic placement, 0 and 50 do not.
  a.auto_position = !anchored && std::max(a.offset_x, a.offset_y) <= kEpsilon;
  // Likewise for the size: 0 by 0 is automatic, 100 by 0 is not.
  a.auto_size = std::max(a.width, a.height) <= kEpsilon;
  a.default_font_sizes = std::max({a.title_font_size, a.date_font_size, a.section_title_font_size,
                                   a.section_text_font_size}) <= kEpsilon;

  // An invisible signature draws no text, so a missing font cannot make it fail.
  if (!signature.invisible) VM_TRY(ChooseFont(signature));
  // An embedded font file needs a newer format than the oldest files declare, so their version is
  // raised. It stays as it is if a standard font is used.
  if (a.font_file && document_->file().GetVersionNumber() <= kLastVersionWithoutCidFonts)
    document_->file().SetVersion("1.6");
  return Status::Ok();
}

}  // namespace vellumark
