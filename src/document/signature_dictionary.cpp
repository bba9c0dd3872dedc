/*
 * Answers two separate questions about a signature: whether its byte ranges span a whole revision,
 * and whether its value matches the bytes in those ranges. Coverage is geometry, worked out from
 * the place of Contents, the two ranges and an end-of-file marker; verification feeds the ranges
 * to the handler and lets it judge the digest. The update methods pass one shared check first,
 * then leave their result in this object or in the document's load state. The handler has to be
 * set before any of this, because coverage, verification and updates all fail without one.
 */
#include "document/signature_dictionary.h"

#include <algorithm>

#include "core/string_util.h"
#include "crypto/errors.h"
#include "document/document.h"
#include "document/signature_value.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

Status NoHandler(const SignatureDictionary& signature) {
  return signature.SetError(error::kPdfInternal, "No security handler available.");
}

Status NoDocument(const SignatureDictionary& signature) {
  return signature.SetError(error::kPdfInternal, "Document not found.");
}

}  // namespace

// Passes on the document as it stands at the call, so that member has to be assigned first, as the
// loader does. A null handler is accepted and leaves the signature unbound.
void SignatureDictionary::SetHandler(PdfSecurityHandler* new_handler) {
  handler = new_handler;
  if (handler) handler->set_document(document);
}

bool SignatureDictionary::HasDocMdpReference() const {
  return std::any_of(references.begin(), references.end(), [](const auto& reference) {
    return reference.transform_method == TransformMethod::kDocMdp;
  });
}

void SignatureDictionary::SetWidgetPage(int page) {
  if (appearance.pages.empty() || appearance.pages.front() != page) {
    appearance.pages.assign(1, page);
  }
}

std::string_view SignatureDictionary::GetFilter() const {
  return dictionary_object ? dictionary_object->FindName("Filter") : std::string_view();
}

Status SignatureDictionary::RequireDocument() const {
  return document && document->file().input() ? Status::Ok() : NoDocument(*this);
}

// CoversRevision indexes both ranges and UpdateSignatureValue dereferences the contents without a
// test of their own, so this has to succeed before either goes on.
Status SignatureDictionary::RequireTwoRanges() const {
  if (!contents) return SetError(error::kBadSignatureContents, "Invalid signature contents.");
  if (byte_ranges.size() != 2)
    return SetError(error::kBadByteRange, "Invalid signature byte range.");
  return Status::Ok();
}

Status SignatureDictionary::MeasureContentsWindow(int64_t& length) const {
  length = 0;
  VM_TRY(RequireDocument());
  const PdfIndirectObject* holder = contents ? contents->EnclosingObject() : nullptr;
  // A string in an object stream has no bytes of its own in the file, and one whose parent is the
  // indirect object itself was reached through a reference. Neither can be the gap between two
  // ranges, so the length stays 0 without an error.
  if (!holder || holder->in_object_stream() || contents->parent() == holder) return Status::Ok();

  // The parser passes over foreign bytes in a hex string, so only the file can tell what is there.
  PdfDataStream& input = *document->file().input();
  const int64_t start = contents->input_offset();
  std::string_view bytes;
  VM_TRY(input.Peek(start, bytes));
  if (!bytes.starts_with('<')) return Status::Ok();
  // One peek may return just a part of a long string, so the scan goes piece by piece. An empty
  // piece ends the loop with the length still 0, as for a string that is never closed.
  for (int64_t offset = start + 1; !bytes.empty(); offset += std::ssize(bytes)) {
    VM_TRY(input.Peek(offset, bytes));
    const auto other = std::find_if_not(bytes.begin(), bytes.end(), [](char c) {
      return IsHexDigit(c) || PdfHelpers::IsWhiteSpace(c);
    });
    if (other == bytes.end()) continue;
    // Counts both brackets: for <4A6F> at 1000, the closing bracket is found at index 4 of the
    // piece that starts at 1001, which gives 1001 + 4 + 1 - 1000 = 6.
    if (*other == '>') length = offset + (other - bytes.begin()) + 1 - start;
    break;
  }
  return Status::Ok();
}

bool SignatureDictionary::RangesInsideFile() const {
  const int64_t size = document->file().input()->GetSize();
  return std::all_of(byte_ranges.begin(), byte_ranges.end(), [&](const ByteRange& range) {
    // Subtracting from the size avoids the overflow that adding offset and length could cause. In
    // a file of 1000 bytes, offset 900 passes with length 100 and fails with 101.
    return range.offset >= 0 && range.length >= 0 && range.offset <= size &&
           range.length <= size - range.offset;
  });
}

Status SignatureDictionary::CoversRevision(bool& covered) const {
  covered = false;
  if (!RangesInsideFile()) return Status::Ok();
  const ByteRange before = byte_ranges[0];
  const ByteRange after = byte_ranges[1];
  // Nothing signs the gap, so anything in it but the hex string could smuggle in objects.
  int64_t gap = 0;
  VM_TRY(MeasureContentsWindow(gap));
  // The ranges must meet the hex string exactly on both sides. With Contents at 1000 and a window
  // of 6, the ranges have to read 0 1000 1006 n; a range that starts at 1007 leaves an unsigned
  // byte and is refused.
  if (gap == 0 || before.offset != 0 || before.length != contents->input_offset() ||
      after.offset != before.length + gap || after.length < 0) {
    return Status::Ok();
  }

  PdfFile& file = document->file();
  // When the second range reaches the end of the file, this value stands and the test below
  // passes. Otherwise the marker that was found has to lie within the second range.
  int64_t marker = after.end();
  if (file.input()->GetSize() > after.end()) {
    VM_TRY(file.FindEofMarker(after.end(), after.offset, marker));
  }
  covered = marker >= after.offset && marker <= after.end();
  return Status::Ok();
}

Status SignatureDictionary::CheckByteRange(int64_t& end) const {
  if (!handler) return NoDocument(*this);
  VM_TRY(RequireDocument());
  VM_TRY(RequireTwoRanges());
  bool covered = false;
  VM_TRY(CoversRevision(covered));
  if (!covered) {
    return SetError(error::kIncompleteByteRange, "Byte range does not cover the entire document.");
  }
  end = byte_ranges[1].end();
  return Status::Ok();
}

Status SignatureDictionary::IsWholeDocumentCovered(bool& covered) const {
  covered = false;
  if (!handler) return NoDocument(*this);
  VM_TRY(RequireDocument());
  // Missing contents or another number of ranges is an answer here, not an error. A missing
  // handler or document and a failed read are still returned as errors.
  return contents && byte_ranges.size() == 2 ? CoversRevision(covered) : Status::Ok();
}

Status SignatureDictionary::CopySignedRevision(PdfDataStream& out) const {
  int64_t end = 0;
  VM_TRY(CheckByteRange(end));
  PdfDataStream& input = *document->file().input();
  return PdfHelpers::CopyStreamRange(input, 0, std::min(end, input.GetSize()), out);
}

Status SignatureDictionary::DigestRanges(ByteString& digest) const {
  PdfDataStream& input = *document->file().input();
  VM_TRY(handler->BeginVerification());
  VM_TRY(handler->BeginDigest());
  // A range is signed as written: one that passes the end of the file was not signed over
  // these bytes, and clipping it would let an update's first bytes count as signed.
  if (!RangesInsideFile()) return error::kBadByteRange;
  // The ranges run into one digest in the order of the array, so changing the order changes the
  // result.
  for (const ByteRange& range : byte_ranges) VM_TRY(DigestFileRange(input, *handler, range));
  return handler->FinishDigest(digest);
}

Status SignatureDictionary::Verify(bool skip_reference_digests, bool& valid) const {
  valid = false;
  if (!handler) return NoHandler(*this);
  // Relies on the order of the enumerators: a kind placed after kUsageRights is reported as not
  // valid, with no error and no digest made.
  if (reference_kind > ReferenceKind::kUsageRights) return Status::Ok();
  VM_TRY(RequireDocument());
  // As pdfsig says, "Illegal values in ByteRange": not a valid signature.
  if (!RangesInsideFile()) return Status::Ok();
  ByteString digest;
  if (!DigestRanges(digest).ok()) return error::kCryptoFailed;
  bool intact = false;
  VM_TRY(handler->VerifySignature(digest, intact));

  // The reference checks can only turn an intact signature down. One that has already failed skips
  // them and is reported as not valid instead of as an error.
  if (intact && reference_kind == ReferenceKind::kCertification) {
    constexpr std::string_view kText = "Invalid signature reference.";
    if (references.empty()) return SetError(error::kBadSignatureReference, kText);
    bool no_templates = true;
    VM_TRY(document->CheckNoTemplates(no_templates));
    if (!no_templates) return SetError(error::kUnsupportedDocumentFormat, kText);
    if (!skip_reference_digests) VM_TRY(CheckReferenceDigests(intact));
  }
  valid = intact;
  return Status::Ok();
}

Status SignatureDictionary::CheckReferenceDigests(bool& valid) const {
  for (const SignatureReference& reference : references) {
    ByteString digest;
    VM_TRY(handler->ComputeObjectDigest(reference, digest));
    if (reference.digest_method == ReferenceDigest::kOther) {
      return SetError(error::kUnsupportedHashAlgorithm, "Unsupported hash algorithm.");
    }
    if (reference.digest_value.size() != ReferenceDigestSize(reference.digest_method)) {
      return SetError(error::kBadReferenceDigest, "Invalid digest.");
    }
    // Accumulates instead of stopping at the first mismatch, so a later reference with an unknown
    // method or a digest of the wrong size still ends in an error.
    valid &= digest == reference.digest_value;
  }
  return Status::Ok();
}

Status SignatureDictionary::CheckCanUpdate() const {
  VM_TRY(RequireDocument());
  VM_TRY(RequireTwoRanges());
  if (!handler) return NoHandler(*this);
  if (document->IsEncrypted()) {
    return SetError(error::kCannotUpdateEncrypted, "Cannot update encrypted document.");
  }
  return document->CheckNotUpdated();
}

Status SignatureDictionary::UpdateSignatureValue() {
  VM_TRY(CheckCanUpdate());
  ByteString value;
  VM_TRY(handler->AddTimestamp(value));
  // The value is written over the old one in place, so it may be shorter but not longer: with 8192
  // bytes reserved, 8192 fit and 8193 are refused. Nothing is changed before this test passes.
  if (value.size() > contents->GetValue().size()) {
    return SetError(error::kNoSpaceForSignature, "Not enough space for signature.");
  }
  replacement_value = std::move(value);
  document->loaded_.signature_updated = true;
  return Status::Ok();
}

Status SignatureDictionary::AddValidationData() {
  VM_TRY(CheckCanUpdate());
  bool added = false;
  VM_TRY(handler->UpdateValidationData(added));
  // Keeps the flag from an earlier call or another signature when this call adds nothing.
  document->loaded_.validation_data_added |= added;
  return Status::Ok();
}

}  // namespace vellumark
