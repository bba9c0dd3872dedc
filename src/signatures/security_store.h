#pragma once

#include "cms/revocation_info_archive.h"
#include "cms/timestamp_token.h"
#include "document/document.h"

/// The document security store (ISO 32000-2, 12.8.4.3). Nothing signs it, so what cannot be read
/// in it is logged and skipped.
namespace vellumark {

/// What the store holds for one signature.
struct VriEntry {
  explicit VriEntry(ConfigurableObject* owner) : archive(owner), timestamp(owner) {}

  RevocationInfoArchive archive;
  TimestampToken timestamp;
  /// TU, which counts only without a token.
  DateTime time;
};

/// Adds the items of the store to `archive`.
Status ParseDss(const DssData& data, RevocationInfoArchive& archive);

/// The SHA-1 digest, in upper-case hexadecimal, of a signature value without its padding.
ByteString ComputeVriKey(std::string_view signature_value);
Status LoadVriEntry(PdfDocument& document, std::string_view key, VriEntry& entry);

/// Appends the items to the store, which is made if need be.
Status WriteDss(PdfDocument& document, const RevocationInfoArchive& items, bool compress);

}  // namespace vellumark
