/*
 * Parses the input under each pairing of DOM building and record mode, then looks up paths.
 */
#include "fuzzer.h"
#include "xml/json/parser.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  for (bool build_dom : {false, true}) {
    for (auto mode : {JsonRecordMode::kOneDocument, JsonRecordMode::kSequence}) {
      JsonParser parser;
      parser.options = {.build_dom = build_dom,
                        .strip_quotes = true,
                        .decode_escapes = true,
                        .raw_composite_text = build_dom,
                        .keep_input = build_dom,
                        .record_mode = mode};
      // The cut may fall inside a token or an escape, which the parser must carry from one call to
      // the next.
      const size_t half = input.size() / 2;
      if (parser.Input(input.substr(0, half)).ok()) (void)parser.Input(input.substr(half));
      for (auto path : {"/json", "/json/keys/[1]/kty", "$.keys[0]", "$[1][0]"}) {
        if (parser.HasPath(path)) parser.GetText();
      }
    }
  }
}

}  // namespace vellumark
