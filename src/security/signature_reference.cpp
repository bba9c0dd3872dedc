/*
 * Translates signature references between PDF dictionaries and SignatureReference records. Read
 * looks at the transform method first, as it decides whether DigestLocation and TransformParams
 * are read at all; Write builds a new dictionary from a record. The digest and its location are
 * not known until the file is written, so Write leaves padded windows that a later step fills
 * without moving any bytes. Both directions share one table of method names and one default
 * version.
 */
#include "security/signature_reference.h"

#include <utility>

#include "crypto/hash/digest.h"

namespace vellumark {
namespace {

constexpr std::string_view kDefaultVersion = "1.2";

// Serves both directions. kOther has no row: Read falls back to it for an unlisted name, and Write
// then leaves TransformMethod out.
constexpr std::pair<TransformMethod, std::string_view> kTransformNames[] = {
    {TransformMethod::kDocMdp, "DocMDP"},     {TransformMethod::kUr, "UR"},
    {TransformMethod::kUr3, "UR3"},           {TransformMethod::kFieldMdp, "FieldMDP"},
    {TransformMethod::kIdentity, "Identity"},
};

// Read calls this for DocMDP and FieldMDP alone, so whatever is not DocMDP is taken as FieldMDP
// here. A missing P counts as 2, while a missing Action fails.
Status ReadParameters(const PdfDictionary& parameters, SignatureReference& reference) {
  if (reference.transform_method == TransformMethod::kDocMdp) {
    VM_TRY(parameters.GetInteger("P", reference.permissions, 2));
    return parameters.GetName("V", reference.version, kDefaultVersion);
  }
  ShortString action;
  VM_TRY(parameters.RequireName("Action", action));
  reference.action = LockActionFromName(action);
  return ReadLockFields(parameters, reference.fields);
}

Status WriteParameters(const SignatureReference& reference, SecuredDocument& document,
                       PdfDictionary& dictionary) {
  const std::string_view version =
      reference.version.empty() ? kDefaultVersion : reference.version.view();
  if (reference.transform_method == TransformMethod::kDocMdp) {
    PdfDictionary& parameters = dictionary.AddDictionary("TransformParams");
    parameters.SetName("Type", "TransformParams");
    parameters.SetInteger("P", reference.permissions);
    parameters.SetName("V", version);
  } else if (reference.transform_method == TransformMethod::kFieldMdp) {
    // Unlike the DocMDP parameters, which stand inside the reference, these become an object of
    // their own. It must be added to the document before the reference can name its id.
    PdfDictionary& parameters = PdfDictionary::Create(document.file());
    parameters.SetName("Type", "TransformParams");
    parameters.SetName("V", version);
    SetLockAction(parameters, reference.action);
    VM_TRY(SetLockFields(parameters, reference.fields));
    dictionary.SetReference("TransformParams", document.AddIndirectObject(parameters).id());
  }
  return Status::Ok();
}

}  // namespace

size_t ReferenceDigestSize(ReferenceDigest method) {
  switch (method) {
    case ReferenceDigest::kMd5:
      return Digest::GetDigestSize(DigestAlgorithm::kMd5);
    case ReferenceDigest::kSha1:
      return Digest::GetDigestSize(DigestAlgorithm::kSha1);
    case ReferenceDigest::kOther:
      break;
  }
  return 0;
}

Status SignatureReference::Read(const PdfDictionary& dictionary) {
  ShortString name;
  VM_TRY(dictionary.RequireName("TransformMethod", name));
  // A new record starts as kDocMdp, so without this line an unlisted name would pass for DocMDP.
  transform_method = TransformMethod::kOther;
  for (const auto& [method, text] : kTransformNames) {
    if (name == text) transform_method = method;
  }
  VM_TRY(dictionary.GetName("DigestMethod", name, "MD5"));
  digest_method = name == "MD5"    ? ReferenceDigest::kMd5
                  : name == "SHA1" ? ReferenceDigest::kSha1
                                   : ReferenceDigest::kOther;
  VM_TRY(dictionary.GetString("DigestValue", digest_value));
  VM_TRY(dictionary.GetValue("Data", data_object));
  if (transform_method != TransformMethod::kDocMdp &&
      transform_method != TransformMethod::kFieldMdp) {
    return Status::Ok();
  }

  PdfArray* location = nullptr;
  VM_TRY(dictionary.GetArray("DigestLocation", location));
  // An array of another length is ignored rather than refused, and an element that is no number
  // leaves its field at 0.
  if (location && location->Count() == 2) {
    if (auto* offset = location->Find<PdfNumber>(0))
      digest_location_offset = offset->GetInteger64();
    if (auto* length = location->Find<PdfNumber>(1))
      digest_location_length = length->GetInteger64();
  }
  PdfDictionary* parameters = nullptr;
  VM_TRY(dictionary.GetDictionary("TransformParams", parameters));
  // Without TransformParams the read still succeeds: permissions stay at 2, and the empty version
  // is later written as 1.2.
  return parameters ? ReadParameters(*parameters, *this) : Status::Ok();
}

Status SignatureReference::Write(SecuredDocument& document, PdfDictionary*& out) const {
  PdfDictionary* catalog = nullptr;
  VM_TRY(document.GetCatalog(catalog));
  PdfDictionary& dictionary = PdfDictionary::Create(document.file());
  dictionary.SetName("Type", "SigRef");
  for (const auto& [method, text] : kTransformNames) {
    if (method == transform_method) dictionary.SetName("TransformMethod", text);
  }
  VM_TRY(WriteParameters(*this, document, dictionary));

  // Any method but MD5 is written as SHA-1. The window is filled with the hex form of the digest.
  const ReferenceDigest method =
      digest_method == ReferenceDigest::kMd5 ? ReferenceDigest::kMd5 : ReferenceDigest::kSha1;
  AddNumberWindow(dictionary, "DigestLocation", 2);
  // MD5 has 16 bytes and gets 32 spaces, SHA-1 has 20 and gets 40. As kOther has become SHA-1
  // above, the size is never 0 here.
  dictionary.SetString("DigestValue", ByteString(2 * ReferenceDigestSize(method), ' '),
                       StringForm::kHex);
  dictionary.SetName("DigestMethod", method == ReferenceDigest::kMd5 ? "MD5" : "SHA1");
  const PdfIndirectObject* data = HolderOf(data_object) ? HolderOf(data_object) : HolderOf(catalog);
  if (data) dictionary.SetReference("Data", data->id());
  out = &dictionary;
  return Status::Ok();
}

PdfArray& AddNumberWindow(PdfDictionary& dictionary, std::string_view key, int count) {
  PdfArray& window = dictionary.AddArray(key);
  window.ClearLeadingSpace();
  window.set_trailing_text("\r\n");
  // With its ten spaces a 0 takes eleven columns. An offset such as 1234567 can overwrite seven of
  // them and leave four blank, so nothing behind it in the file moves.
  for (int i = 0; i < count; ++i) window.AppendInteger(0).set_trailing_text("          ");
  return window;
}

}  // namespace vellumark
