#include "document/signature_value.h"

#include <algorithm>
#include <utility>

#include "document/document.h"
#include "document/object_graph.h"
#include "pdf/date.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

Status WriteTexts(const SignatureDictionary& signature, PdfDictionary& dictionary) {
  const bool default_name =
      signature.signer_name.empty() && !(signature.options & kSignatureOmitDefaultName);
  const ByteString time = PdfHelpers::FormatPdfDate(
      signature.signing_time, signature.document->settings().dates_with_offset());
  const std::pair<std::string_view, std::string_view> entries[] = {
      {"Name", default_name ? "Not specified" : signature.signer_name.view()},
      {"M", time},
      {"Location", signature.location},
      {"Reason", signature.reason},
      {"ContactInfo", signature.contact_info},
  };
  for (const auto& [key, utf8] : entries) {
    if (utf8.empty()) continue;
    ByteString text;
    VM_TRY(PdfHelpers::ToPdfTextString(utf8, text));
    dictionary.SetString(key, text,
                         signature.hex_text_strings ? StringForm::kHex : StringForm::kLiteral);
  }
  return Status::Ok();
}

std::vector<SignatureReference> PlanReferences(const SignatureDictionary& signature) {
  SignatureReference doc_mdp;
  doc_mdp.digest_method = signature.reference_digest_method;
  doc_mdp.permissions = PFromLockPermission(signature.doc_mdp_permission);

  SignatureReference field_mdp;
  field_mdp.transform_method = TransformMethod::kFieldMdp;
  field_mdp.digest_method = signature.reference_digest_method;
  field_mdp.data_object = signature.lock_data;
  field_mdp.action = signature.lock_action;
  field_mdp.fields = signature.lock_fields;

  const bool locks = signature.lock_action != LockAction::kNone;
  if (signature.reference_kind == ReferenceKind::kApproval && locks) return {field_mdp};
  if (signature.reference_kind != ReferenceKind::kCertification) return {};
  if (signature.field_lock_only) {
    field_mdp.action = LockAction::kAll;
    field_mdp.fields.Clear();
    return {field_mdp};
  }
  if (!locks) {
    field_mdp.action = LockAction::kInclude;
    field_mdp.fields = {signature.field_name};
  }
  return {doc_mdp, field_mdp};
}

Status WriteReferences(const SignatureDictionary& signature, PdfDictionary& dictionary) {
  const std::vector<SignatureReference> references = PlanReferences(signature);
  if (references.empty()) return Status::Ok();
  PdfArray& array = dictionary.AddArray("Reference");
  for (const SignatureReference& reference : references) {
    PdfDictionary* item = nullptr;
    VM_TRY(reference.Write(*signature.document, item));
    array.Append(*item);
  }
  return Status::Ok();
}

/// Writes `text` and blanks over an object that the last save wrote.
Status FillWindow(PdfDataStream& out, PdfObject& window, ByteString text) {
  const auto size = static_cast<size_t>(window.GetSize());
  if (text.size() > size) {
    return window.SetError(error::kBadByteRange,
                           "Cannot insert signature information. Invalid byte range length.");
  }
  text.AppendRepeated(size - text.size(), ' ');
  return WriteAt(out, window.output_offset(), text);
}

Status FillReferenceDigests(const PdfDictionary& dictionary, PdfSecurityHandler& handler,
                            PdfDataStream& out) {
  PointerList<PdfDictionary> items;
  VM_TRY(AppendDictionaries(dictionary.Find<PdfArray>("Reference"), items));
  for (const PdfDictionary* item : items) {
    SignatureReference reference;
    ByteString digest;
    VM_TRY(reference.Read(*item));
    VM_TRY(handler.ComputeObjectDigest(reference, digest));
    const ByteString text = PdfString::Encode(digest, StringForm::kHex);
    PdfObject& value = *item->FindEntry("DigestValue");
    VM_TRY(FillWindow(out, value, text));
    VM_TRY(FillWindow(out, *item->FindEntry("DigestLocation"),
                      Concat('[', value.output_offset(), ' ', text.size(), ']')));
  }
  return Status::Ok();
}

Status DigestForSigning(PdfDataStream& out, PdfSecurityHandler& handler, SigningDigest& signing,
                        ByteRange before, ByteRange after, ByteString& digest) {
  int64_t from = 0;
  VM_TRY(signing.Resume(before.end(), from));
  VM_TRY(DigestFileRange(out, handler, {from, before.end() - from}));
  VM_TRY(DigestFileRange(out, handler, after));
  return handler.FinishDigest(digest);
}

}  // namespace

SigningDigest::SigningDigest(PdfSecurityHandler& handler, PdfDataStream& out, int64_t limit)
    : handler_(handler), out_(out), limit_(limit) {
  if (limit_ <= 0) return;
  // A failure here shows again when the digest begins anew.
  begun_ = handler_.BeginSigning().ok() && handler_.BeginDigest().ok();
  if (begun_) out_.set_write_observer(this);
}

void SigningDigest::OnWrite(int64_t offset, std::string_view data) {
  if (offset < passed_) spoiled_ = true;
  if (offset > passed_) stopped_ = true;
  if (spoiled_ || stopped_ || failed_ || passed_ >= limit_) return;
  data = data.substr(0, static_cast<size_t>(std::min<int64_t>(limit_ - passed_, data.size())));
  failed_ = !handler_.UpdateDigest(data).ok();
  passed_ += static_cast<int64_t>(data.size());
}

Status SigningDigest::Resume(int64_t end, int64_t& from) {
  out_.set_write_observer(nullptr);
  if (failed_) return error::kCryptoFailed;
  if (begun_ && !spoiled_ && passed_ <= end) {
    from = passed_;
    return Status::Ok();
  }
  from = 0;
  VM_TRY(handler_.BeginSigning());
  return handler_.BeginDigest();
}

Status WriteSignatureDictionary(SignatureDictionary& signature, PdfDictionary& dictionary) {
  PdfSecurityHandler& handler = *signature.handler;
  VM_TRY(handler.WriteSignatureDictionary(dictionary));
  handler.WriteFilterName(dictionary);
  if (!dictionary.HasKey("Type")) dictionary.SetName("Type", "Sig");

  int estimate = 0;
  VM_TRY(handler.GetSignatureSize(estimate));
  const int64_t size = std::max<int64_t>(int64_t{estimate} + signature.extra_space, 0);
  signature.contents = &dictionary.SetString(
      "Contents", ByteString(static_cast<size_t>(size), '\0'), StringForm::kHex);
  AddNumberWindow(dictionary, "ByteRange", 4);

  VM_TRY(WriteTexts(signature, dictionary));
  VM_TRY(WriteReferences(signature, dictionary));
  const DocumentSettings& settings = signature.document->settings();
  if (!signature.build_properties.IsEmpty()) {
    VM_TRY(signature.build_properties.Write(dictionary.AddDictionary("Prop_Build"),
                                            settings.dates_with_offset()));
  }
  if (!signature.attached_data.empty()) {
    dictionary.SetString(settings.attached_data_key, signature.attached_data, StringForm::kHex);
  }
  return Status::Ok();
}

Status InsertSignatureValue(SignatureDictionary& signature, PdfDataStream& out,
                            SigningDigest& signing) {
  PdfSecurityHandler& handler = *signature.handler;
  PdfString& contents = *signature.contents;
  PdfDictionary& dictionary = *As<PdfDictionary>(contents.parent());
  VM_TRY(FillReferenceDigests(dictionary, handler, out));

  const ByteRange before{0, contents.output_offset()};
  const int64_t gap_end = before.end() + contents.GetSize();
  const ByteRange after{gap_end, out.position() - gap_end};
  VM_TRY(FillWindow(out, *dictionary.FindEntry("ByteRange"),
                    Concat("[0 ", before.length, ' ', after.offset, ' ', after.length, ']')));

  ByteString digest;
  ByteString value;
  if (!DigestForSigning(out, handler, signing, before, after, digest).ok()) {
    return error::kCryptoFailed;
  }
  VM_TRY(handler.SignDigest(digest, value));
  const ByteString text = EncodeForWindow(value, contents);
  if (text.empty()) {
    return signature.SetError(
        error::kSignatureTooLarge,
        "Signature is too large to fit in the allocated window. Please consider extending the "
        "window by assigning the number of bytes to add to the ExtraSpace config before closing "
        "the document.");
  }
  VM_TRY(WriteAt(out, before.end(), text));
  return handler.OnSignatureInserted(dictionary);
}

ByteString EncodeForWindow(std::string_view value, const PdfString& window) {
  const size_t size = window.GetValue().size();
  if (value.size() > size) return {};
  ByteString padded = value;
  padded.Resize(size);
  return PdfString::Encode(padded, StringForm::kHex);
}

Status WriteAt(PdfDataStream& out, int64_t offset, std::string_view data) {
  const int64_t position = out.position();
  VM_TRY(out.Seek(offset));
  VM_TRY(out.Write(data));
  return out.Seek(position);
}

Status DigestFileRange(PdfDataStream& in, PdfSecurityHandler& handler, ByteRange range) {
  const int64_t size = in.GetSize();
  if (in.in_memory() && range.offset >= 0 && range.length >= 0 && range.offset <= size &&
      range.length <= size - range.offset) {
    // Where the bytes are, without copying them first.
    return handler.UpdateDigest(
        in.data().substr(static_cast<size_t>(range.offset), static_cast<size_t>(range.length)));
  }
  constexpr int64_t kBlockSize = 128 * 1024;
  ReadBlock buffer(kBlockSize);
  for (int64_t offset = range.offset; offset < range.end(); offset += kBlockSize) {
    const std::span<char> block =
        buffer.For(offset, static_cast<size_t>(std::min(range.end() - offset, kBlockSize)));
    VM_TRY(in.ReadAt(offset, block));
    VM_TRY(handler.UpdateDigest({block.data(), block.size()}));
  }
  return Status::Ok();
}

}  // namespace vellumark
