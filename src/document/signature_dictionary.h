#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "appearance/signature_appearance.h"
#include "document/build_properties.h"
#include "security/security_handler.h"

namespace vellumark {

class PdfDocument;

/// One pair of a ByteRange array.
struct ByteRange {
  int64_t end() const { return offset + length; }

  int64_t offset = 0;
  int64_t length = 0;
};

/// The bits of the SignatureOptions setting.
inline constexpr int kSignatureOmitDefaultName = 1;
inline constexpr int kSignatureAnnotateInvisible = 2;

/// One signature of a document, read from its file or waiting for the next save. Texts are UTF-8;
/// the pointers are borrowed and last until the document is closed.
class SignatureDictionary : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// Also binds the handler to this signature's document.
  void SetHandler(PdfSecurityHandler* new_handler);
  bool HasDocMdpReference() const;
  /// -1 for none.
  int GetWidgetPage() const { return appearance.pages.empty() ? -1 : appearance.pages.front(); }
  /// Keeps the other pages only if `page` leads them already.
  void SetWidgetPage(int page);
  std::string_view GetFilter() const;

  /// Succeeds when the ranges cover one whole revision, all but the hex string of Contents; `end`
  /// is where that revision ends. What follows it is not signed, and not judged here.
  Status CheckByteRange(int64_t& end) const;
  /// The same test, with `covered` in place of the failures that it can name.
  Status IsWholeDocumentCovered(bool& covered) const;
  Status CopySignedRevision(PdfDataStream& out) const;
  /// Whether the value signs the bytes of the ranges, whatever those cover: ask
  /// IsWholeDocumentCovered too.
  Status Verify(bool skip_reference_digests, bool& valid) const;
  /// The length of Contents in the file, with its brackets; 0 unless it stands there as a direct
  /// entry made of hexadecimal digits and white space alone.
  Status MeasureContentsWindow(int64_t& length) const;

  Status CheckCanUpdate() const;
  /// Has the handler add a time-stamp to the value, which the next save writes in place.
  Status UpdateSignatureValue();
  Status AddValidationData();

  PdfDocument* document = nullptr;
  PdfSecurityHandler* handler = nullptr;
  /// The signature is in the file.
  bool applied = false;
  /// Only a field is written, for someone else to sign.
  bool empty_field = false;

  ByteString signer_name;
  ByteString location;
  ByteString reason;
  ByteString contact_info;
  /// A new signature without one gets the time of the save.
  DateTime signing_time;
  ByteString attached_data;
  BuildPropertiesDict build_properties;
  int options = 0;
  bool hex_text_strings = false;
  /// Bytes added to the handler's estimate of the value's size.
  int extra_space = 0;

  /// A new field takes the first of these two that is not empty, or else a made-up name.
  ByteString field_name;
  ByteString full_field_name;
  bool uses_existing_field = false;
  bool invisible = false;
  SignatureAppearance appearance;

  ReferenceKind reference_kind = ReferenceKind::kApproval;
  std::vector<SignatureReference> references;
  ReferenceDigest reference_digest_method = ReferenceDigest::kMd5;
  LockPermission doc_mdp_permission = LockPermission::kNoChanges;
  /// There is a FieldMDP reference and no DocMDP one.
  bool field_lock_only = false;
  LockAction lock_action = LockAction::kNone;
  /// Without one, a new lock has no P.
  std::optional<LockPermission> lock_permission = LockPermission::kFillFormsAndAnnotate;
  /// An empty name stands for the signature's own field.
  StringArray lock_fields;
  PdfObject* lock_data = nullptr;

  /// The signature dictionary of a signature that was read, and the field of a new one.
  PdfDictionary* dictionary_object = nullptr;
  PdfString* contents = nullptr;
  /// As read; empty for a new signature.
  std::vector<ByteRange> byte_ranges;
  /// What the next save writes over the value.
  ByteString replacement_value;

 private:
  Status RequireDocument() const;
  Status RequireTwoRanges() const;
  Status CoversRevision(bool& covered) const;
  /// Whether every range lies within the file as it is.
  bool RangesInsideFile() const;
  Status DigestRanges(ByteString& digest) const;
  Status CheckReferenceDigests(bool& valid) const;
};

/// How much of a signature an unsigning leaves in the form.
enum class UnsignKind {
  kRemoveField = 1,
  /// The widget stays on its page, without an appearance.
  kKeepField = 2,
  kKeepAppearance = 3,
};

/// A signature that the next save takes out.
struct UnsignEntry {
  SignatureDictionary signature;
  UnsignKind kind = UnsignKind::kRemoveField;
};

}  // namespace vellumark
