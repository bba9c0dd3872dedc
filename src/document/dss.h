#pragma once

#include <vector>

#include "pdf/objects/dictionary.h"

namespace vellumark {

/// The streams of the document security store (ISO 32000-2, 12.8.4.3), decoded and not parsed: any
/// of them may be malformed, or have padding after its DER.
struct DssData {
  std::vector<ByteString> certificates;
  std::vector<ByteString> ocsp_responses;
  std::vector<ByteString> crls;
};

/// The array `key` of the store or of one of its VRI entries, each stream once. Nothing signs the
/// store, so an item that cannot be read is skipped.
std::vector<ByteString> ReadDssStreams(const PdfDictionary& store, std::string_view key);
Status ReadDss(const PdfDictionary& catalog, DssData& out);

}  // namespace vellumark
