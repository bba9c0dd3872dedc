/*
 * Writes into a document's catalog two things that PDF/A asks for: an output intent with an sRGB
 * profile, and XMP metadata that names the part of the standard. Both functions get the catalog
 * first, build their objects in the document's file, link them in and then mark what encloses them
 * as changed.
 */
#include "components/pdf_engine/pdfa.h"

#include "document/indirect_objects.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

constexpr uint8_t kSrgbProfile[] = {
#include "components/pdf_engine/srgb_profile.inc"
};

// GetCatalog can succeed and still leave null, so success here is what lets callers use the
// pointer unchecked.
Status RequireCatalog(PdfDocument& document, PdfDictionary*& catalog) {
  VM_TRY(document.GetCatalog(catalog));
  return catalog ? Status::Ok()
                 : document.SetError(error::kBadCatalog, "Invalid document. Bad document catalog.");
}

Status AddProfile(PdfDocument& document, PdfReference*& out) {
  // N is the number of colour components of the profile (ISO 32000-1, table 66).
  constexpr int kRgbComponents = 3;
  PdfStream& stream = PdfStream::Create(document.file());
  PdfHelpers::CreateStreamDictionary(stream).SetInteger("N", kRgbComponents);
  VM_TRY(stream.SetData(AsText(kSrgbProfile)));
  VM_TRY(PdfHelpers::FlateEncodeStream(stream));
  // A stream must be an indirect object in PDF, and the reference lets later intents share this
  // one.
  out = &DocumentHelpers::MakeIndirectReference(document, stream);
  return Status::Ok();
}

}  // namespace

Status AddOutputIntent(std::string_view condition, PdfDocument& document) {
  PdfDictionary* catalog = nullptr;
  PdfArray* intents = nullptr;
  VM_TRY(RequireCatalog(document, catalog));
  VM_TRY(catalog->GetArray("OutputIntents", intents));
  if (!intents) intents = &catalog->AddArray("OutputIntents");

  // All intents of a PDF/A file must share one profile.
  PdfReference* profile = nullptr;
  for (int i = 0; i < intents->Count(); ++i) {
    const auto* other = intents->Find<PdfDictionary>(i);
    if (!other) continue;
    if (other->FindName("S") == condition) return Status::Ok();
    profile = As<PdfReference>(other->FindEntry("DestOutputProfile"));
  }
  // Null when there was no intent to take a profile from, or when its entry is no reference. A
  // reference that leads nowhere is replaced too.
  if (!profile || !profile->IsResolvable()) VM_TRY(AddProfile(document, profile));

  PdfDictionary& intent = PdfDictionary::Create(document.file());
  intent.SetReference("DestOutputProfile", profile->id());
  intent.SetName("Type", "OutputIntent");
  intent.SetName("S", condition);
  intent.SetString("OutputCondition", "sRGB");
  intent.SetString("RegistryName", "http://www.color.org");
  intent.SetString("Info", "sRGB IEC61966-2.1");
  intent.SetString("OutputConditionIdentifier", "Custom");
  intents->Append(intent);
  intents->MarkEnclosingChanged();
  return Status::Ok();
}

// Part 3 gives a claim of PDF/A-3B. Metadata that the catalog already has is neither read nor
// merged.
Status AddPdfaMetadata(int part, PdfDocument& document) {
  PdfDictionary* catalog = nullptr;
  VM_TRY(RequireCatalog(document, catalog));
  PdfStream& stream = PdfStream::Create(document.file());
  PdfDictionary& dictionary = PdfHelpers::CreateStreamDictionary(stream);
  dictionary.SetName("Type", "Metadata");
  dictionary.SetName("Subtype", "XML");
  VM_TRY(stream.SetData(Concat(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "    <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
      "      <pdfaid:part>",
      part,
      "</pdfaid:part>\n"
      "      <pdfaid:conformance>B</pdfaid:conformance>\n"
      "    </rdf:Description>\n"
      "  </rdf:RDF>\n"
      "</x:xmpmeta>")));
  // The stream stays uncompressed, unlike the profile, because PDF/A-1 allows no filter on
  // metadata.
  DocumentHelpers::SetIndirectEntry(*catalog, document, stream, "Metadata");
  catalog->MarkEnclosingChanged();
  return Status::Ok();
}

}  // namespace vellumark
