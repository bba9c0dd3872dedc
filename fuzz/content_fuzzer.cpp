#include "content/edit/edit_document.h"
#include "content/model/content_parser.h"
#include "fuzzer.h"

namespace vellumark {

// Parses content into a page, writes it back, edits its text and writes it again: the parser with
// the tree it builds and every writer of the items.
void Fuzz(std::string_view input) {
  EditDocument document;
  PageContent page;
  page.Init(&document);
  if (!ContentParser::Parse(input, &page.GetRectangles(), &page, &page, &document).ok()) return;
  ContentParser::WrapInSaveRestore(page).Ignore();
  page.SortRectangles();
  page.BuildRectangleGrids();

  ByteString written;
  Require(page.WriteContent(written).ok(), "parsed content can be written");
  ByteString text;
  Require(page.ExtractText(text).ok(), "parsed content has text");

  PageContent again;
  again.Init(&document);
  Require(ContentParser::Parse(written, nullptr, &again, &again, &document).ok(),
          "written content parses again");
  ByteString text_again;
  Require(again.ExtractText(text_again).ok() && text_again == text,
          "written content shows the same text");

  page.ReplaceText("a", "b(c)");
  page.RemoveDashOperators().Ignore();
  written.Clear();
  page.WriteContent(written).Ignore();
}

}  // namespace vellumark
