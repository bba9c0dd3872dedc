/*
 * Builds a PDF of one object around the input, loads it, and looks up the same keys of object 1
 * twice, straight from the bytes and through the loader's tokens. The check runs one way: where
 * the plain reading gives nothing, the input is dropped, so it may refuse what the tokens accept.
 */
#include "fuzzer.h"
#include "pdf/file.h"
#include "pdf/parser/object_loader.h"
#include "pdf/parser/plain_skim.h"

namespace vellumark {
namespace {

constexpr std::string_view kKeys[] = {"Kids", "FT", "T", "V", "A", "Annots", "Type", "P"};

bool Same(const DictionarySkim::Value& a, const DictionarySkim::Value& b) {
  // Equal sizes are settled here, so the loops below can index both sides by the first one's
  // count.
  if (a.kind != b.kind || a.text.view() != b.text.view() || a.reference != b.reference ||
      a.only_numbers != b.only_numbers || a.only_references != b.only_references ||
      a.numbers.size() != b.numbers.size() || a.references.size() != b.references.size()) {
    return false;
  }
  for (size_t i = 0; i < a.numbers.size(); ++i) {
    if (a.numbers[i].view() != b.numbers[i].view()) return false;
  }
  for (size_t i = 0; i < a.references.size(); ++i) {
    if (a.references[i] != b.references[i]) return false;
  }
  return true;
}

}  // namespace

// The input is the text of object 1 after "1 0 obj\n". Where a dictionary's bytes are read
// plainly, the skim of tokens must read them too, and alike.
void Fuzz(std::string_view input) {
  const std::string object = "1 0 obj\n" + std::string(input) + "\nendobj\n";
  char line[32];
  // The object starts at offset 9, right after the eight characters of "%PDF-1.7" and a newline.
  // With its line end the entry has the 20 bytes that a cross-reference table demands.
  std::snprintf(line, sizeof line, "%010d 00000 n\r\n", 9);
  const std::string pdf = "%PDF-1.7\n" + object + "xref\r\n0 2\r\n0000000000 65535 f\r\n" + line +
                          "trailer\r\n<</Size 2/Root 1 0 R>>\r\nstartxref\r\n" +
                          std::to_string(9 + object.size()) + "\r\n%%EOF\r\n";
  PdfDataStream in;
  in.OpenView(pdf);
  PdfFile file;
  file.SetInputStream(in);
  if (!file.Load().ok()) return;
  const std::optional<XRefEntry> entry = file.FindXRefEntry({1, 0});
  std::string_view window;
  if (!entry || entry->IsInObjectStream() || !in.Peek(entry->offset, window).ok()) return;
  // The plain reading sees at most 4096 bytes, but is also told how many the file holds from the
  // object on.
  const std::optional<DictionarySkim> plain =
      SkimPlainDictionary({1, 0}, window.substr(0, 4096), in.GetSize() - entry->offset, kKeys);
  if (!plain) return;
  ObjectLoader loader(file);
  const std::optional<DictionarySkim> tokens = loader.SkimDictionaryWithTokens({1, 0}, kKeys);
  Require(tokens.has_value(), "the tokens read what the plain reading reads");
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    Require(Same(plain->values[i], tokens->values[i]), "both read each value alike");
  }
}

}  // namespace vellumark
