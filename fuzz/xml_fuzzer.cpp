/*
 * Parses the input twice, strictly with a DOM and leniently with HTML comments, then canonicalizes
 * it in the inclusive and the exclusive form. Output that keeps comments is canonicalized again
 * and must come back unchanged.
 */
#include "fuzzer.h"
#include "xml/canonical.h"
#include "xml/parser.h"

namespace vellumark {

static void Parse(std::string_view input, bool strict) {
  XmlParser parser;
  parser.options.strict_markup = parser.options.build_dom = strict;
  parser.options.html_comments = !strict;
  // Feeding two halves makes the parser carry whatever the middle cuts, such as a tag or a name,
  // from one call to the next.
  const size_t half = input.size() / 2;
  if (!parser.Parse(input.substr(0, half)).ok() || !parser.Parse(input.substr(half)).ok()) return;
  if (!parser.Finish(strict).ok()) return;

  for (auto path : {"/[1]/[last()]", "prev()", "[@Id='a']", "..", "child::*[1]", "next()"}) {
    parser.TrySetXPath(path);
    for (int i = 0; i < parser.GetAttributeCount(); ++i) parser.GetAttributeValue(i);
    for (int i = 0; i < parser.GetNamespaceCount(); ++i) parser.GetNamespaceURI(i);
  }
}

void Fuzz(std::string_view input) {
  Parse(input, true);
  Parse(input, false);

  ByteString once, twice;
  for (bool exclusive : {false, true}) {
    (void)CanonicalizeXml(input, {.exclusive = exclusive, .element_id = "a"}, once);
    const CanonicalXmlOptions options{.exclusive = exclusive, .with_comments = true};
    if (!CanonicalizeXml(input, options, once).ok()) continue;
    Require(CanonicalizeXml(once, options, twice).ok() && once == twice,
            "canonical XML is its own canonical form");
  }
}

}  // namespace vellumark
