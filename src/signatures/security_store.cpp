/*
 * Moves validation data between a document's DSS dictionary and a RevocationInfoArchive. Reading
 * finds the entry of one signature by a key hashed from its value, and fills an archive and a time
 * from it. Writing creates the DSS dictionary if the catalog has none and appends the items as
 * indirect streams. A missing entry is no error: the caller gets a cleared one.
 */
#include "signatures/security_store.h"

#include "cms/cms_engine.h"
#include "core/string_util.h"
#include "crypto/hash/digest.h"
#include "document/indirect_objects.h"
#include "pdf/date.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

// A TS stream takes precedence: once it is present TU is not read, even if the token fails to
// parse.
Status ReadVriTime(const PdfDictionary& dictionary, VriEntry& entry) {
  if (auto* stream = dictionary.Find<PdfStream>("TS")) {
    ByteString token;
    VM_TRY(PdfHelpers::DecodeDerStream(*stream, token));
    return entry.timestamp.Parse(token);
  }
  return PdfHelpers::ParsePdfDate(PdfHelpers::FromPdfTextString(dictionary.FindString("TU")),
                                  entry.time, entry.archive.owner());
}

Status AppendStreams(PdfDocument& document, PdfDictionary& store, std::string_view key,
                     const StringArray& items, bool compress) {
  // Returning here keeps an empty array from being added for a group without items.
  if (items.empty()) return Status::Ok();
  PdfArray* list = nullptr;
  VM_TRY(store.GetArray(key, list));
  if (!list) list = &store.AddArray(key);
  for (const std::string_view der : items) {
    PdfStream& stream = PdfStream::Create(document.file());
    PdfHelpers::CreateStreamDictionary(stream);
    VM_TRY(stream.SetData(der));
    // Compression works on the data the stream already holds, so it follows SetData.
    if (compress) VM_TRY(PdfHelpers::FlateEncodeStream(stream));
    DocumentHelpers::AppendIndirect(*list, document, stream);
  }
  list->MarkEnclosingChanged();
  return Status::Ok();
}

}  // namespace

Status ParseDss(const DssData& data, RevocationInfoArchive& archive) {
  // A certificate that cannot be added is passed over, whereas an error status from an OCSP
  // response or a CRL ends the call.
  for (const ByteString& der : data.certificates) archive.AddCertificate(der).Ignore();
  for (const ByteString& der : data.ocsp_responses) VM_TRY(archive.AddOcspResponseData(der));
  for (const ByteString& der : data.crls) VM_TRY(archive.AddCrlData(der));
  return Status::Ok();
}

ByteString ComputeVriKey(std::string_view signature_value) {
  // The 20 bytes of the digest become 40 characters. The case matters, because LoadVriEntry looks
  // the key up as a dictionary name.
  return StringUtil::HexEncode(Digest::Hash(DigestAlgorithm::kSha1, signature_value),
                               /*lower_case=*/false);
}

Status LoadVriEntry(PdfDocument& document, std::string_view key, VriEntry& entry) {
  // Callers reuse the entry, so what an earlier signature left must go before the early return
  // below.
  entry.archive.Clear();
  entry.timestamp.Reset();
  entry.time = {};
  PdfDictionary* dictionary = nullptr;
  VM_TRY(document.GetCatalog(dictionary));
  for (const std::string_view step : {std::string_view("DSS"), std::string_view("VRI"), key}) {
    // Once a step is missing the pointer stays null and the remaining steps do nothing.
    if (dictionary) dictionary = dictionary->Find<PdfDictionary>(step);
  }
  if (!dictionary) return Status::Ok();

  // An entry uses the singular names Cert, OCSP and CRL; the store itself, as WriteDss fills it,
  // uses Certs, OCSPs and CRLs.
  VM_TRY(ParseDss({ReadDssStreams(*dictionary, "Cert"), ReadDssStreams(*dictionary, "OCSP"),
                   ReadDssStreams(*dictionary, "CRL")},
                  entry.archive));
  // A bad time does not cost the entry its certificates and revocation data; just the token,
  // perhaps half parsed, is reset.
  if (ReadVriTime(*dictionary, entry).ok()) return Status::Ok();
  entry.timestamp.Reset();
  return entry.archive.Log(1,
                           Concat("Ignoring the time of a VRI entry: ", document.LastErrorText()));
}

// Items are appended without comparing them with what the lists hold, so the caller chooses what
// is new.
Status WriteDss(PdfDocument& document, const RevocationInfoArchive& items, bool compress) {
  PdfDictionary *catalog = nullptr, *store = nullptr;
  VM_TRY(document.GetCatalog(catalog));
  if (!catalog)
    return document.SetError(error::kBadCatalog, "Invalid document. Bad document catalog.");
  VM_TRY(catalog->GetDictionary("DSS", store));
  if (!store) {
    store = &PdfDictionary::Create(document.file());
    DocumentHelpers::SetIndirectEntry(*catalog, document, *store, "DSS");
    catalog->MarkEnclosingChanged();
  }

  StringArray certificates;
  for (const Certificate& certificate : items.certificates())
    certificates.Append(certificate.GetDer());
  VM_TRY(AppendStreams(document, *store, "Certs", certificates, compress));
  VM_TRY(AppendStreams(document, *store, "OCSPs", items.ocsp_responses(), compress));
  return AppendStreams(document, *store, "CRLs", items.crls(), compress);
}

}  // namespace vellumark
