#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "content/model/page_content.h"

namespace vellumark {

class ContentSource;

/// What carries from one stream of a page's Contents to the next, for streams parsed one at a
/// time: the font in force and those that q saved (ISO 32000-1, 8.4.1), the text objects and
/// marked content left open, and the operands and token that the stream left unfinished. The
/// streams of a page are one stream (ISO 32000-1, 7.8.2), read as if joined by line feeds, so a
/// stream parsed from the state that those before it left reads as it does in the whole.
struct ContentState {
  struct Font {
    ByteString name;
    double size = 0;
    /// Set by an ExtGState's Font entry through gs, under the ExtGState's name.
    bool graphics_state = false;
  };
  std::optional<Font> font;
  /// The fonts that q saved, the innermost last, as runs of one font: a stream that leaves
  /// millions of q open holds a run for each font that it changed to between them, not an entry
  /// a q.
  class SavedFonts {
   public:
    struct Run {
      std::optional<Font> font;
      size_t count = 0;
    };
    void Push(const std::optional<Font>& font, size_t count = 1);
    /// The font that the innermost q saved, which is then taken off. Call when not empty.
    std::optional<Font> Pop();
    bool empty() const { return runs_.empty(); }
    void clear() { runs_.clear(); }
    const std::vector<Run>& runs() const { return runs_; }

   private:
    std::vector<Run> runs_;
  };
  SavedFonts saved;
  /// A group left open: a text object, or marked content opened by `op` (BDC or BMC).
  struct Group {
    bool text_object = false;
    ShortString op;
  };
  /// The groups open, the outermost first.
  std::vector<Group> open;
  /// The bytes of the operands waiting for their operator, or of a token cut short, with the line
  /// feed that joins them to the next stream, which reads them first.
  ByteString carry;
  /// Set by a parse: the stream read alone as it reads in the whole. False when it must be read
  /// flat, which a parse of the stream alone then leaves to its caller.
  bool clean = true;

  /// Tells states apart: two equal keys give the same reading of the same stream.
  ByteString Key() const;
};

/// What a streaming parse hands over, in the order of the stream: each group as it opens and as
/// it closes, and each other item once it is complete. Items are deleted once the sink has seen
/// them, and a group holds none of its items when it closes; groups still open at the end of the
/// stream close there.
class ContentSink {
 public:
  virtual Status Open(ContentGroup& group) = 0;
  virtual Status Leaf(ContentItem& item) = 0;
  /// The T* and the Tj that a ' operator gave.
  virtual Status Quote(TextOperatorItem& next_line, TextOperatorItem& shown) {
    VM_TRY(Leaf(next_line));
    return Leaf(shown);
  }
  virtual Status Close(ContentGroup& group) = 0;
  /// The stream is read again from its start, flat: what the sink has seen counts no more.
  virtual void Restart() = 0;
  /// A lean sink is given only groups, font selections and the strings of text-showing
  /// operators, in the order of the stream.
  virtual bool lean() const { return false; }
  /// Hears of each name that may select the font of the text after it: the operand of each Tf,
  /// and of each gs whether or not the page's ExtGState of that name sets a font.
  virtual void NoteSelection(std::string_view /*name*/, bool /*graphics_state*/) {}

 protected:
  ~ContentSink() = default;
};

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
  /// Parses what the source gives, a window at a time, and hands the items to the sink as they
  /// are made, as Parse would place them: the memory it takes does not grow with the stream.
  static Status Stream(ContentSource& source, ContentSink& sink, PageContent* page,
                       EditDocument* document);
  /// As Stream, for one stream of several, starting from `state` and leaving in it what carries
  /// on to the next: groups still open at the end stay open, without a Close, and the operands
  /// or token left unfinished are carried, not handed over. When the stream must be read flat,
  /// `state.clean` is false: the sink then holds a reading of the stream alone, to be done again
  /// whole.
  static Status StreamPart(ContentSource& source, ContentSink& sink, PageContent* page,
                           EditDocument* document, ContentState& state);
  /// Brackets the page's items with q and Q when any of them lies outside a q ... Q pair, and
  /// closes every q left open, so that added content starts from the default graphics state.
  /// The content that a page has not parsed counts as the items it would give.
  static Status WrapInSaveRestore(ContentGroup& page);
  /// The content of a page: its stream, or the streams of its array joined by line feeds.
  /// `decodable` says whether every stream names only standard filters of text; when not, `out`
  /// is empty, as the bytes could not be read as content.
  static Status GetPageContents(PdfDictionary* page, ByteString& out, bool* decodable = nullptr);
  /// The bytes of the page's content as a page property gives them: each stream with FlateDecode
  /// undone and no other filter, the parts of an array with nothing between them.
  static Status GetContentBytes(PdfDictionary* page, ByteString& out);
  /// Times becomes Times-Roman; Courier, Helvetica and Times-Roman take their bold and italic
  /// forms. Other names stay.
  static void MapStandardFontName(ByteString& name, bool bold, bool italic);
  /// Whether the stream's data can be read and written: no filter, or only those of
  /// PdfHelpers::HasStandardFilters.
  static bool IsDecodable(const PdfStream& stream);
};

}  // namespace vellumark
