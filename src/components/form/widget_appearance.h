#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "components/form/form_field.h"
#include "fonts/font_dictionary.h"

namespace vellumark {

class PageContent;
class PdfDocument;
class PdfStream;

/// How many widgets of the pages show each normal appearance stream, by its object.
using AppearanceUsers = std::map<ObjectId, int>;

/// What a field needs of its engine when it is written.
struct FormContext {
  PdfDocument& document;
  /// The file of a font to embed, with the engine's fallbacks.
  std::function<Status(std::string_view name, std::shared_ptr<const FontFile>& out)> find_font;
  ByteString font_name = "Arial";
  double font_size = 12;
  /// The fill colour of the text as red, green and blue, when the field asks for one.
  std::optional<std::array<double, 3>> text_color;
  /// Q of a text or combo box (ISO 32000-1, 12.7.3.3): 0 left, 1 centred, 2 right.
  int quadding = 0;
  bool compress_streams = false;
  /// Counted when a stream is first to be changed in place, and shared by the copies of the
  /// context.
  std::shared_ptr<std::optional<AppearanceUsers>> appearance_users =
      std::make_shared<std::optional<AppearanceUsers>>();
};

/// The dictionary `key` of the page's own resources, where a new resource of the page goes; made
/// when there is none, from what the page inherits.
Status OwnPageResource(PdfDictionary& page, std::string_view key, PdfDictionary*& out);
/// Lets the page know a font under that name, unless it has one of that name or the document is
/// signed.
void AddPageFontResource(PdfDocument& document, int page_index, std::string_view name,
                         ObjectId font);
/// Writes a font's dictionaries into the document.
Status AddFontToDocument(PdfDocument& document, const FontDictionary& font, ObjectId& id);

/// The normal appearance of a push button, text box, combo box or list box (ISO 32000-1, 12.7.3.3
/// and 12.5.5), made from fixed templates in the field's size and the engine's text style.
class WidgetAppearance {
 public:
  WidgetAppearance(FormField& field, FormContext& context) : field_(field), context_(context) {}

  Status Build();
  /// A form XObject of the field's size that shows only its value, one font size below the top,
  /// as flattening draws a list box whose options are not to show. The field is not changed.
  Status BuildValueOnly(PdfStream*& out);

  /// A resource name that the form has not used: "F" and eight random hexadecimal digits.
  static Status MakeFontName(ByteString& out);

 private:
  struct Font {
    ByteString name;
    /// Set for an embedded font, which must see every text before it is written.
    std::unique_ptr<Type0Font> embedded;
    StandardFont standard = StandardFont::kHelvetica;
  };

  /// The normal appearance stream that can be updated, or null.
  static Status ExistingAppearance(PdfDictionary& dictionary, PdfStream*& out);
  /// A copy of the widget's appearance stream, not yet in the document, when another widget shows
  /// that stream too, so that what is written into it shows in this widget alone; else null.
  Status CopyIfShared(PdfDictionary& widget, PdfStream& stream, PdfStream*& copy);
  /// Makes the copy the widget's normal appearance.
  void AttachCopy(PdfDictionary& widget, PdfStream& shared, PdfStream& copy);
  /// Shows the field's text in its existing appearance. `updated` stays false when a new
  /// appearance must be made instead.
  Status UpdateInPlace(PdfStream& stream, bool& updated);
  /// The box, caption and text position of a push button's existing appearance.
  Status UpdateButton(PdfStream& stream, PageContent& block, std::string_view shown);
  Status ChooseFont(PdfDictionary& resources, std::string_view text, Font& font);
  /// The engine's font for `text`, embedded as a subset, or kCannotEncodeText when it lacks a
  /// letter of it.
  Status EmbedFont(std::string_view text, Font& font, ObjectId& id);
  Status ShowText(Font& font, std::string_view text, ByteString& out);
  /// The rg of the text colour, when the context has one.
  Status AppendTextColor(ByteString& out) const;
  Status BuildContent(Font& font, double width, double height, ByteString& out);
  /// A new stream with its resources and box, not yet in the document.
  Status NewStream(double width, double height, PdfStream*& out);
  /// The text that the field shows: a password as one "*" a character, a line break as "\n" or
  /// a blank.
  ByteString ShownText(std::string_view text) const;

  FormField& field_;
  FormContext& context_;
};

}  // namespace vellumark
