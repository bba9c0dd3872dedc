/*
 * Keeps what the placing of content depends on: a current page and point, a text style and the
 * settings around them. SetFont and SetPosition turn the caller's texts into that state, sharing
 * one small evaluator for sums with placeholders, and SetPosition can turn or insert pages as the
 * point leaves the page. Fonts the document asks for are resolved here, with a fallback. Edits
 * gather in the page contents and reach the document through BeforeSave, so the check for changes
 * looks at both.
 */
#include "components/edit_base/edit_engine_base.h"

#include <cmath>

#include "components/errors.h"
#include "content/model/content_parser.h"
#include "core/string_util.h"
#include "pdf/colors.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

constexpr std::string_view kBlanks = " \r\n\t";
constexpr double kDefaultRightPadding = 5;

// The result is a view into the given text and lives no longer than that text does.
std::string_view TrimmedOf(std::string_view text) {
  while (!text.empty() && kBlanks.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && kBlanks.find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

double NumberOr(std::string_view text, double fallback) {
  return PdfHelpers::ParseNumber(text).value_or(fallback);
}

/// A number setting: a query answers it as PDF number text, a value that is no number sets the
/// default.
Status ConfigNumber(ConfigurableObject& object, const ConfigRequest& request, double& variable,
                    double fallback) {
  if (!request.query) {
    variable = NumberOr(request.value, fallback);
    return Status::Ok();
  }
  ByteString text;
  VM_TRY(PdfHelpers::FormatNumber(variable, text));
  return object.ReturnConfigText(text);
}

}  // namespace

// Starts from the defaults, so nothing of an earlier text remains. "Bold 50%" sets bold and both
// opacities to 0.5; "i 0.5 25%" sets italic, fill 0.5 and stroke 0.25.
void FontStyle::Parse(std::string_view text) {
  *this = {};
  ByteString words(text);
  words.ToLower();
  words.ReplaceAll("italic", "i");
  words.ReplaceAll("bold", "b");
  // The words have to shrink to their letters before the scan below, which tests single
  // characters: the i in "underline" would otherwise set italic as well.
  words.ReplaceAll("underline", "u");

  std::vector<double> numbers;
  ByteString number;
  // Closes the number gathered so far, given the character that follows it. A percent sign counts
  // only directly after the digits: "50%" is 0.5, while in "50 %" the blank ends the number at 50.
  const auto end_number = [&](char after) {
    if (number.empty()) return;
    if (number.StartsWith(".")) number.ReplaceAll(".", "0.");
    double value = NumberOr(number, 0);
    if (after == '%') value /= 100;
    numbers.push_back(value);
    number.Clear();
  };
  for (const char c : words.view()) {
    if ((c >= '0' && c <= '9') || c == '.') {
      number.AppendChar(c);
      continue;
    }
    end_number(c);
    bold |= c == 'b';
    italic |= c == 'i';
    underline |= c == 'u';
  }
  // A number at the very end of the text has no character after it to close it.
  end_number('\0');
  // Without a number both opacities stay 0, which AddTextBlock takes as none asked. Numbers after
  // the second are ignored.
  if (!numbers.empty()) fill_opacity = stroke_opacity = numbers[0];
  if (numbers.size() >= 2) stroke_opacity = numbers[1];
}

PdfEditEngineBase::PdfEditEngineBase(const DocumentFactory& make_document)
    : PdfEngineBase(make_document), position_(this), style_(this) {
  // The document calls back into this engine, as its listener and through the captured pointer
  // below, so both hold the engine's address.
  edit_document().SetListener(this);
  edit_document().SetFontFinder(
      [this](std::string_view name, std::shared_ptr<const FontFile>& out) {
        return FindFontFile(name, out);
      });
  ResetEditState();
}

// Shared by the constructor and Reset, so that a reset engine starts with the same position, style
// and settings as a new one.
void PdfEditEngineBase::ResetEditState() {
  position_.Reset();
  style_.Reset();
  // The style is reset first, since the default font name comes from the document and has to be
  // set on top of that.
  style_.SetFontName(edit_document().default_font_name());
  auto_turn_pages_ = true;
  keep_position_on_insert_ = false;
  right_padding_ = kDefaultRightPadding;
  replace_counter_ = 0;
  document().settings().compress_streams = true;
  edit_document().set_load_media(false);
  edit_document().ResetMedia();
}

void PdfEditEngineBase::Reset() {
  // The base goes first so that the edit defaults, such as compressed streams, are applied last
  // and stand.
  PdfEngineBase::Reset();
  ResetEditState();
}

Status PdfEditEngineBase::Config(const ConfigRequest& request) {
  // The boolean settings are matched by the table, for queries and changes alike. Names not
  // handled in this method pass on to the engine base.
  if (ApplySetting(request, {{"AutoTurnPages", &auto_turn_pages_},
                             {"KeepPositionOnInsert", &keep_position_on_insert_},
                             {"CompressStreams", &document().settings().compress_streams}})) {
    return Status::Ok();
  }
  if (request.NameIs("LoadMedia")) {
    if (request.query) return ReturnConfigBool(GetLoadMedia());
    SetLoadMedia(request.ValueIsTrue());
    return Status::Ok();
  }
  if (request.NameIs("RightPadding"))
    return ConfigNumber(*this, request, right_padding_, kDefaultRightPadding);
  if (request.NameIs("DefaultPageWidth"))
    return ConfigNumber(*this, request, settings().document.default_page_width, 0);
  if (request.NameIs("DefaultPageHeight"))
    return ConfigNumber(*this, request, settings().document.default_page_height, 0);
  if (request.NameIs("SystemFontNames")) {
    // The list can only be read: setting it succeeds and changes nothing.
    if (!request.query) return Status::Ok();
    return ReturnConfigText(StringUtil::Join(fonts().ListFontNames(), "\r\n"));
  }
  return PdfEngineBase::Config(request);
}

// Edits stay in the page contents until BeforeSave writes them into the document, so the base's
// answer alone is not enough.
bool PdfEditEngineBase::HasChanges() {
  if (PdfEngineBase::HasChanges()) return true;
  for (const auto& page : edit_document().GetPageContents())
    if (page->IsModified()) return true;
  return false;
}

Status PdfEditEngineBase::FindFontFile(std::string_view name,
                                       std::shared_ptr<const FontFile>& out) {
  // A font that another stands in for leaves no error behind: the operation succeeds.
  const ByteString before = last_error_text();
  const Status found = fonts().ResolveFontFile(name, out);
  if (found.ok()) return Status::Ok();
  // A file that the caller names is the font it wants: one that is missing or cannot be embedded,
  // such as one of CFF outlines, is refused with the reason, not drawn in another font.
  if (FontLibrary::IsPath(name)) return found;
  const Status status = ResolveFallbackFont(out);
  // The earlier error text comes back only when the fallback was found. If that fails too, the
  // text left by the search stays to explain the status.
  if (status.ok()) SetErrorText(before);
  return status;
}

Status PdfEditEngineBase::BeforeSave() {
  const IoSettings& io = settings().document;
  return edit_document().WriteChanges(io.enforce_pdfa, io.pdfa_policy, io.pdfa_level);
}

bool PdfEditEngineBase::GetLoadMedia() { return edit_document().load_media(); }
void PdfEditEngineBase::SetLoadMedia(bool load) { edit_document().set_load_media(load); }

Status PdfEditEngineBase::GetPagePropertyByName(int page, std::string_view name, ByteString& out) {
  out.Clear();
  const auto& pages = document().pages();
  // The length is tested first, so that a shorter name is never cut at eight characters. This is a
  // quick filter; the full names are compared below.
  const bool contents = name.size() >= 8 && ByteString(name.substr(0, 8)).EqualsNoCase("Contents");
  static constexpr std::string_view kBoxes[] = {"Bleed", "Trim", "Art"};
  static constexpr std::string_view kCorners[] = {"LowerLeftX", "LowerLeftY", "UpperRightX",
                                                  "UpperRightY"};
  // The kind of box and the place of the corner in its array, which the order of kCorners gives:
  // "TrimUpperRightX" becomes Trim and 2, the third number of TrimBox.
  std::optional<std::pair<std::string_view, int>> box;
  for (const std::string_view kind : kBoxes) {
    for (int i = 0; i < 4; ++i)
      if (ByteString(name).EqualsNoCase(Concat(kind, kCorners[i]))) box = {{kind, i}};
  }
  const bool ours =
      box || (contents && (name.size() == 8 || ByteString(name).EqualsNoCase("ContentsLen") ||
                           ByteString(name).EqualsNoCase("ContentsBase64") ||
                           ByteString(name).EqualsNoCase("ContentsHex")));
  // A name that merely begins with Contents is not handled here either and goes to the engine
  // base.
  if (!ours) return PdfEngineBase::GetPagePropertyByName(page, name, out);
  if (!IsValidIndex(pages, page) || !pages[page].dictionary())
    return SetError(error::kIndexOutOfBounds, "Invalid parameter: Page.");
  PdfDictionary& dictionary = *pages[page].dictionary();

  if (box) {
    // Only the page's own box counts; these boxes are not inherited through the page tree.
    PdfArray* array = nullptr;
    VM_TRY(dictionary.GetArray(Concat(box->first, "Box"), array));
    const auto* number =
        array && array->Count() == 4 ? array->Find<PdfNumber>(box->second) : nullptr;
    // A box that is absent, or has not four entries, is no error: the text stays empty and the
    // call succeeds.
    return number ? PdfHelpers::FormatNumber(number->GetValue(), out) : Status::Ok();
  }
  ByteString data;
  VM_TRY(ContentParser::GetContentBytes(&dictionary, data));
  if (ByteString(name).EqualsNoCase("ContentsLen")) {
    out.AppendInt(static_cast<int64_t>(data.size()));
  } else if (ByteString(name).EqualsNoCase("ContentsBase64")) {
    out.AppendBase64(data, {.line_length = Base64Format::kPemLineLength});
  } else if (ByteString(name).EqualsNoCase("ContentsHex")) {
    out.AppendHex(data);
    out.ToUpper();
  } else {
    out = std::move(data);
  }
  return Status::Ok();
}

// Applies the texts to the current style in turn. An empty name, colour or size keeps the present
// value, but the opacities are always replaced, so a style text without numbers sets them back to
// 0.
Status PdfEditEngineBase::SetFont(std::string_view name, std::string_view size,
                                  std::string_view style, std::string_view color) {
  const std::string_view style_text = TrimmedOf(style);
  style_.SetStyle(style_text);
  FontStyle parsed;
  parsed.Parse(style_text);
  ByteString font_name(TrimmedOf(name));
  // The style has to be parsed before this, because the bold and italic flags take part in mapping
  // the name.
  ContentParser::MapStandardFontName(font_name, parsed.bold, parsed.italic);
  style_.SetOpacity(parsed.fill_opacity, parsed.stroke_opacity);
  if (!font_name.empty()) style_.SetFontName(font_name);
  if (const std::string_view color_text = TrimmedOf(color); !color_text.empty()) {
    const std::optional<RgbColor> rgb = PdfHelpers::ParseColor(color_text);
    if (!rgb) return Status(-1);
    style_.SetRgb(rgb->red, rgb->green, rgb->blue);
  }
  ByteString size_text(TrimmedOf(size));
  // The size goes through the position evaluator with the current size as its default, so it may
  // be a sum or hold placeholders: "10+2" gives 12.
  style_.SetSize(EvaluatePositionExpression(style_.size(), size_text));
  return Status::Ok();
}

// Zero when the position is on no page, so width placeholders then stand for 0.
double PdfEditEngineBase::PageWidth() {
  const auto& pages = document().pages();
  const int index = position_.GetPageIndex();
  return IsValidIndex(pages, index) ? pages[index].width() : 0;
}

double PdfEditEngineBase::PageHeight() {
  const auto& pages = document().pages();
  const int index = position_.GetPageIndex();
  return IsValidIndex(pages, index) ? pages[index].height() : 0;
}

// Puts numbers in place of the placeholders, then adds up the terms from left to right; there are
// no brackets and no other operators. "100-20+5" splits at the plus into "100-20" and "5", giving
// 80 and then 85.
double PdfEditEngineBase::EvaluatePositionExpression(double default_value, ByteString& expression) {
  if (expression.empty()) return default_value;
  // The placeholders below are written in lower case, so this lets them match in any case.
  expression.ToLower();
  const auto number_text = [](double value) {
    ByteString text;
    if (!PdfHelpers::FormatNumber(value, text).ok()) text = "0";
    return text;
  };
  const ByteString x = number_text(position_.x());
  const ByteString y = number_text(position_.y());
  const ByteString width = number_text(PageWidth());
  const ByteString height = number_text(PageHeight());
  for (const auto& [placeholder, value] : {std::pair<std::string_view, const ByteString&>{"%x%", x},
                                           {"{x}", x},
                                           {"%y%", y},
                                           {"{y}", y},
                                           {"%width%", width},
                                           {"{width}", width},
                                           {"%height%", height},
                                           {"{height}", height}}) {
    expression.ReplaceAll(placeholder, value);
  }
  // A negative value put in for a placeholder can leave two signs side by side, which the split
  // below could not read. With x at -5, "10-{x}" becomes "10--5", then "10+5", and yields 15.
  expression.ReplaceAll("+-", "-");
  expression.ReplaceAll("-+", "-");
  expression.ReplaceAll("--", "+");

  double sum = 0;
  bool first_term = true;
  // Empty terms are kept because the one in front of a leading plus is what marks the value as
  // relative.
  for (const auto& term :
       StringList::Split(expression, "+", {.skip_empty = false, .trim_blanks = true})) {
    bool first_part = true;
    for (const auto& part : StringList::Split(term, "-", {})) {
      // A part that is no number counts as 0 and does not fail the call.
      const double value = NumberOr(TrimmedOf(part), 0);
      if (first_part && first_term && TrimmedOf(part).empty()) {
        // Nothing stands in front of the first sign, so the sum starts from the default: "-20"
        // with a default of 100 gives 80.
        sum = default_value;
      } else if (first_part) {
        sum += value;
      } else {
        sum -= value;
      }
      first_part = false;
    }
    first_term = false;
  }
  return sum;
}

bool PdfEditEngineBase::ContainsRgbOperator(std::string_view content) {
  return content.find(" rg") != std::string_view::npos;
}

// An index out of bounds is refused and leaves the position where it was.
Status PdfEditEngineBase::SelectPage(int index) {
  const int count = static_cast<int>(document().pages().size());
  if (index == -1) {
    // In a document without pages this gives -1, so the position is on no page and the call still
    // succeeds.
    position_.SetPageIndex(count - 1);
    return Status::Ok();
  }
  if (index < 0 || index >= count)
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  position_.SetPageIndex(index);
  return Status::Ok();
}

Status PdfEditEngineBase::SetPosition(std::optional<std::string_view> x_text,
                                      std::optional<std::string_view> y_text) {
  const double width = PageWidth();
  const double height = PageHeight();
  // A text that is exactly the whole or centre placeholder is answered here, with upper and lower
  // case as written. The centre names work only alone, since EvaluatePositionExpression does not
  // know them.
  const auto evaluate = [this](std::optional<std::string_view> text, double current, double whole,
                               std::string_view all, std::string_view center) {
    if (!text) return current;
    const std::string_view trimmed = TrimmedOf(*text);
    if (trimmed == all) return whole;
    if (trimmed == center) return whole / 2;
    ByteString expression(trimmed);
    return EvaluatePositionExpression(current, expression);
  };
  // Both texts are evaluated before either coordinate is stored, so "{x}" in the y text means the
  // old x.
  const double x = evaluate(x_text, position_.x(), width, "{width}", "{centerX}");
  double y = evaluate(y_text, position_.y(), height, "{height}", "{centerY}");
  position_.set_x(x);
  position_.set_y(y);
  // Without page turning a point outside the page is kept as it is.
  if (!auto_turn_pages_) return Status::Ok();

  const int page = position_.GetPageIndex();
  const int count = static_cast<int>(document().pages().size());
  if (y < 0) {
    // On the last page a new one is added at the end first, so the next index exists. The same
    // holds for a document without pages, where the position goes from -1 to 0.
    if (page + 1 >= count) VM_TRY(InsertPage(-1));
    position_.SetPageIndex(page + 1);
    // The distance below the old page carries over to the top of the new one, whose height counts
    // because the index has already changed: -30 on a page 800 high becomes 770. Only one page is
    // turned, so -1000 ends at -200.
    position_.set_y(y + PageHeight());
  } else if (y > height) {
    if (page == 0) {
      VM_TRY(InsertPage(0));
    } else {
      position_.SetPageIndex(page - 1);
    }
    position_.set_y(y - PageHeight());
  }
  return Status::Ok();
}

// The substitute and the skip flag stay as the caller set them, so the replacement goes ahead with
// its own text.
Status PdfEditEngineBase::FireReplaceText(int, int, int, std::string_view, ByteString&, bool&) {
  return Status::Ok();
}

void PdfEditEngineBase::ApplyImageSettings(ImageSource& source) {
  // Only the PDFEdit kind places images at the current position; for the others the position in
  // the source is left untouched.
  if (kind_ != Kind::kEdit) return;
  source.position.set_x(position_.x());
  source.position.set_y(position_.y());
  source.position.SetPageIndex(position_.GetPageIndex());
}

}  // namespace vellumark
