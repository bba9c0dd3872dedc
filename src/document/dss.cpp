/*
 * Collects the still encoded certificates, OCSP responses and CRLs of a document by running one
 * array reader over three keys of its DSS dictionary; a catalog without that dictionary gives
 * empty lists and no error.
 */
#include "document/dss.h"

#include <unordered_set>

#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {

std::vector<ByteString> ReadDssStreams(const PdfDictionary& store, std::string_view key) {
  std::vector<ByteString> items;
  std::unordered_set<const PdfStream*> seen;
  const auto* array = store.Find<PdfArray>(key);
  for (int i = 0; array && i < array->Count(); ++i) {
    auto* stream = array->Find<PdfStream>(i);
    ByteString data;
    // Duplicates are told by the stream's address, not its bytes, and it is noted before decoding,
    // so one that fails is not tried again.
    if (stream && seen.insert(stream).second && PdfHelpers::DecodeDerStream(*stream, data).ok()) {
      items.push_back(std::move(data));
    }
  }
  return items;
}

Status ReadDss(const PdfDictionary& catalog, DssData& out) {
  out = {};
  PdfDictionary* store = nullptr;
  VM_TRY(catalog.GetDictionary("DSS", store));
  if (store) {
    out = {ReadDssStreams(*store, "Certs"), ReadDssStreams(*store, "OCSPs"),
           ReadDssStreams(*store, "CRLs")};
  }
  return Status::Ok();
}

}  // namespace vellumark
