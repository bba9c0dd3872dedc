#pragma once

#include <cstdint>

#include "security/field_lock.h"
#include "security/secured_document.h"

namespace vellumark {

/// How the digest of a reference selects the objects it covers (ISO 32000-1, table 253).
enum class TransformMethod {
  kDocMdp = 1,
  kUr = 2,
  kUr3 = 3,
  kFieldMdp = 4,
  kIdentity = 5,
  kOther = 7,
};

/// The only digests that a reference can name (ISO 32000-1, table 253).
enum class ReferenceDigest { kOther = -1, kSha1 = 23, kMd5 = 24 };

/// The size of the digest, 0 for kOther.
size_t ReferenceDigestSize(ReferenceDigest method);

/// What a signature is for, as its first reference tells.
enum class ReferenceKind {
  kApproval = 0,
  kCertification = 1,
  kUsageRights = 2,
  kIdentity = 3,
  kOther = 4,
};

/// One SigRef dictionary of a signature's Reference array.
struct SignatureReference {
  /// For a new record. kMissingEntry without a TransformMethod, or for FieldMDP without an Action.
  Status Read(const PdfDictionary& dictionary);
  /// A new dictionary, in which DigestValue and DigestLocation are windows to be filled once the
  /// file is written.
  Status Write(SecuredDocument& document, PdfDictionary*& out) const;

  TransformMethod transform_method = TransformMethod::kDocMdp;
  ReferenceDigest digest_method = ReferenceDigest::kMd5;
  /// What Data names; the catalog is written when this is no indirect object's value.
  PdfObject* data_object = nullptr;
  ByteString digest_value;
  int64_t digest_location_offset = 0;
  int64_t digest_location_length = 0;

  // The transform parameters.
  int permissions = 2;
  ByteString version;
  LockAction action = LockAction::kNone;
  /// In UTF-8.
  StringArray fields;
};

/// Sets `key` to an array of `count` zeros, each with room for ten more digits.
PdfArray& AddNumberWindow(PdfDictionary& dictionary, std::string_view key, int count);

}  // namespace vellumark
