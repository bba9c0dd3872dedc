// The text style of a field, as its appearance or its default appearance text gives it.

#include "components/form/form_field.h"
#include "content/edit/edit_document.h"
#include "content/edit/text_style.h"
#include "content/model/content_parser.h"
#include "core/string_util.h"
#include "pdf/numbers.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

double NumberOr(std::string_view text, double fallback) {
  return PdfHelpers::ParseNumber(text).value_or(fallback);
}

/// The first font selection of the appearance, or the size of its first Tf that the parser kept
/// as a text operator.
Status ReadAppearanceStyle(PdfStream& appearance, EditDocument& document, int page_index,
                           bool& found, TextStyle& style) {
  ByteString data;
  VM_TRY(appearance.GetDecodedData(data));
  OwnedList<PageContent>& pages = document.GetPageContents();
  PageContent* page = IsValidIndex(pages, page_index) ? pages[page_index].get() : nullptr;
  TextBlock block;
  VM_TRY(ContentParser::Parse(data, nullptr, &block, page, &document));
  PointerList<FontSelectItem> fonts;
  block.CollectFontSelections(fonts);
  if (!fonts.empty()) {
    style.SetFontName(fonts.front()->GetName());
    style.SetSize(fonts.front()->GetSize());
    found = true;
    return Status::Ok();
  }
  PointerList<TextOperatorItem> selections;
  block.CollectTextOperators("Tf", selections);
  if (selections.empty() || selections.front()->GetOperands().empty()) return Status::Ok();
  const double size = NumberOr(selections.front()->GetOperands().back(), -1);
  if (size >= 0) {
    style.SetSize(size);
    found = true;
  }
  return Status::Ok();
}

/// DA: "/Helv 12 Tf 1 0 0 rg" and the like. Only blanks part its tokens, and a later operator
/// overrides an earlier one.
void ReadDefaultAppearance(std::string_view da, bool& found, TextStyle& style) {
  std::vector<std::string_view> tokens;
  for (std::string_view rest = da; !rest.empty();) {
    const std::string_view token = StringUtil::Trim(CutAtChar(rest, ' '));
    if (!token.empty()) tokens.push_back(token);
  }
  const auto number = [&](size_t i) { return NumberOr(tokens[i], 0); };
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (EqualsNoCase(tokens[i], "Tf") && i >= 2) {
      style.SetFontName(tokens[i - 2].substr(tokens[i - 2].empty() ? 0 : 1));
      style.SetSize(number(i - 1));
      found = true;
    } else if (tokens[i] == "rg" && i >= 3) {
      style.SetRgb(number(i - 3), number(i - 2), number(i - 1));
      found = true;
    } else if (tokens[i] == "k" && i >= 4) {
      const double black = number(i - 1);
      style.SetRgb((1 - number(i - 4)) * (1 - black), (1 - number(i - 3)) * (1 - black),
                   (1 - number(i - 2)) * (1 - black));
      found = true;
    }
  }
}

}  // namespace

Status FormField::ReadTextStyle(EditDocument& document, bool& found, TextStyle& style) const {
  found = false;
  PdfDictionary* dictionary = GetDictionary();
  if (!dictionary) return Status::Ok();
  PdfDictionary* appearances = nullptr;
  VM_TRY(dictionary->GetDictionary("AP", appearances));
  PdfObject* normal = nullptr;
  if (appearances) VM_TRY(appearances->GetValue("N", normal));
  if (PdfStream* stream = As<PdfStream>(normal))
    VM_TRY(ReadAppearanceStyle(*stream, document, page_index(), found, style));
  if (found) return Status::Ok();
  // DA is inheritable (ISO 32000-1, 12.7.3.3), and a widget kid seldom has its own.
  const PdfString* da = As<PdfString>(GetInheritable(dictionary, "DA"));
  if (da) ReadDefaultAppearance(da->GetValue(), found, style);
  return Status::Ok();
}

}  // namespace vellumark
