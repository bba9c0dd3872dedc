#pragma once

#include <string_view>

#include "content/model/page_content.h"

namespace vellumark {

/// Turns a content stream into the items of a content tree. Text objects, marked content, font
/// selection, text showing, save and restore, colour, rectangles, matrices and XObjects become
/// items of their own; everything else, inline images included, is kept as raw bytes. Written
/// back, the tree gives the same operators with the same operands.
class ContentParser {
 public:
  /// Appends the items of `content` to `parent`. `rectangles` (may be null) receives the rectangle
  /// in force at each BT. Without a document, Tf and Do are not recognised.
  static Status Parse(std::string_view content, PointerList<RectangleItem>* rectangles,
                      ContentGroup* parent, PageContent* page, EditDocument* document);
  /// Brackets the page's items with q and Q when any of them lies outside a q ... Q pair, and
  /// closes every q left open, so that added content starts from the default graphics state.
  static void WrapInSaveRestore(PageContent& page);
  /// The content of a page: its stream, or the streams of its array joined by line feeds.
  /// `decodable` says whether every stream was unfiltered or Flate-compressed; when not, `out` is
  /// empty, as the bytes could not be read as content.
  static Status GetPageContents(PdfDictionary* page, ByteString& out, bool* decodable = nullptr);
  /// The bytes of the page's content as a page property gives them: each stream with FlateDecode
  /// undone and no other filter, the parts of an array with nothing between them.
  static Status GetContentBytes(PdfDictionary* page, ByteString& out);
  /// Times becomes Times-Roman; Courier, Helvetica and Times-Roman take their bold and italic
  /// forms. Other names stay.
  static void MapStandardFontName(ByteString& name, bool bold, bool italic);
  /// Whether the stream's data can be read and written: no filter, or FlateDecode alone.
  static bool IsDecodable(const PdfStream& stream);
};

}  // namespace vellumark
