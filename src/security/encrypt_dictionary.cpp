// The entries of the Encrypt dictionary that all handlers share (ISO 32000-1, 7.6.1 and 7.6.5).

#include "pdf/object_helpers.h"
#include "security/security_handler.h"

namespace vellumark {
namespace {

struct MethodRow {
  CryptMethod method;
  std::string_view name;
  CryptAlgorithm algorithm;
  int key_bytes;
};

// Read both ways: GetCryptMethod looks up a name, WriteCryptFilter a method. CryptMethod::kOther
// has no row, so an attempt to write it ends in an error.
constexpr MethodRow kMethods[] = {
    {CryptMethod::kNone, "None", CryptAlgorithm::kNone, 0},
    {CryptMethod::kV2, "V2", CryptAlgorithm::kRc4, 16},
    {CryptMethod::kAesV2, "AESV2", CryptAlgorithm::kAes128, 16},
    {CryptMethod::kAesV3, "AESV3", CryptAlgorithm::kAes256, 32},
};

/// A filter that CF lacks, such as Identity, has the method None.
Status GetCryptMethod(const PdfDictionary& filters, std::string_view filter_name,
                      CryptMethod& method, CryptAlgorithm& algorithm) {
  PdfDictionary* filter = nullptr;
  ShortString name = "None";
  VM_TRY(filters.GetDictionary(filter_name, filter));
  if (filter) VM_TRY(filter->GetName("CFM", name, "None"));
  // These values stay when CFM names a method outside the table, so an unknown name is still a
  // successful read, marked kOther.
  method = CryptMethod::kOther;
  algorithm = CryptAlgorithm::kNone;
  for (const MethodRow& row : kMethods) {
    if (name != row.name) continue;
    method = row.method;
    algorithm = row.algorithm;
  }
  return Status::Ok();
}

}  // namespace

Status PdfSecurityHandler::ReadEncryptDictionary(const PdfDictionary& encrypt) {
  const bool ok = encrypt.GetInteger("V", settings_.crypt_version, 0).ok() &&
                  encrypt.GetName("Filter", filter_name_).ok() &&
                  encrypt.GetInteger("Length", settings_.crypt_length, 40).ok();
  // The status of the failed read is dropped: the caller gets BadInformation() whichever entry was
  // at fault.
  return ok ? Status::Ok() : BadInformation();
}

Status PdfSecurityHandler::ReadCryptFilterMethods(const PdfDictionary& filters,
                                                  std::string_view stream_filter,
                                                  std::string_view string_filter) {
  CryptSettings& s = settings_;
  const bool ok =
      GetCryptMethod(filters, stream_filter, s.stream_method, s.stream_algorithm).ok() &&
      GetCryptMethod(filters, string_filter, s.string_method, s.string_algorithm).ok();
  return ok ? Status::Ok() : BadInformation();
}

Status PdfSecurityHandler::FindClearObjects() {
  // The catalog may lie in an object stream that cannot be read yet.
  PdfDictionary* catalog = nullptr;
  // Cleared first, so that a repeated call does not keep an old pointer when the catalog cannot be
  // found this time.
  metadata_stream_ = nullptr;
  VM_TRY(document_->file().trailer()->GetDictionary("Root", catalog));
  if (catalog) VM_TRY(catalog->GetValue("Metadata", metadata_stream_));

  PdfArray* id = nullptr;
  // Rebuilt on each call from the elements of the document ID; without an ID the set stays empty.
  exempt_objects_.clear();
  VM_TRY(document_->GetDocumentId(id));
  for (int i = 0; id && i < id->Count(); ++i) exempt_objects_.insert(id->Find(i));
  return Status::Ok();
}

Status PdfSecurityHandler::PrepareDecryption() { return FindClearObjects(); }

// Turns the chosen stream algorithm into the version, length and methods that the settings will
// hold, and raises the file's version where the algorithm asks for it. FindClearObjects comes
// first, since the decision about metadata needs `metadata_stream_`.
Status PdfSecurityHandler::PrepareEncryption() {
  VM_TRY(FindClearObjects());
  // With no metadata stream there is nothing to leave clear, and RC4 can then do without crypt
  // filters.
  if (!metadata_stream_) settings_.encrypt_metadata = true;

  PdfFile& file = document_->file();
  // Strings get the same method as streams; `string_algorithm` plays no part in the choice.
  const auto choose = [this](int version, int length, CryptMethod method) {
    settings_.crypt_version = version;
    settings_.crypt_length = length;
    settings_.stream_method = settings_.string_method = method;
  };
  switch (settings_.stream_algorithm) {
    case CryptAlgorithm::kNone:
      choose(kCryptVersionFilters, 0, CryptMethod::kNone);
      break;
    case CryptAlgorithm::kRc4:
      // A length of 40 is kept only when the metadata is encrypted too. Other RC4 settings get
      // 128: with encrypted metadata under kCryptVersionRc4, with clear metadata under
      // kCryptVersionFilters.
      if (settings_.encrypt_metadata && settings_.key_bits == 40) {
        choose(kCryptVersion40BitRc4, 40, CryptMethod::kV2);
      } else {
        // Only crypt filters can leave the metadata clear.
        choose(settings_.encrypt_metadata ? kCryptVersionRc4 : kCryptVersionFilters, 128,
               CryptMethod::kV2);
      }
      file.RaiseVersion(140, "1.4");
      if (file.flags().uses_xref_streams) file.RaiseVersion(150, "1.5");
      break;
    case CryptAlgorithm::kAes128:
      choose(kCryptVersionFilters, 128, CryptMethod::kAesV2);
      file.RaiseVersion(160, "1.6");
      break;
    case CryptAlgorithm::kAes256:
      choose(kCryptVersionAes256, 256, CryptMethod::kAesV3);
      file.RaiseVersion(170, "1.7");
      // AES-256 came to PDF 1.7 as an extension, so the version number alone does not announce it;
      // the catalog has to name the level.
      return WriteExtensionLevel();
  }
  return Status::Ok();
}

Status PdfSecurityHandler::WriteExtensionLevel() {
  const int level = GetExtensionLevel();
  PdfDictionary* catalog = nullptr;
  VM_TRY(document_->file().trailer()->GetDictionary("Root", catalog));
  if (!catalog || level <= 0) return Status::Ok();

  PdfDictionary* extensions = nullptr;
  PdfDictionary* adbe = nullptr;
  VM_TRY(PdfHelpers::GetOrAddDictionary(*catalog, "Extensions", extensions));
  VM_TRY(PdfHelpers::GetOrAddDictionary(*extensions, "ADBE", adbe));
  const std::string_view base = adbe->FindName("BaseVersion");
  // An existing entry is replaced only by a higher level under 1.7: a 3 gives way to an 8, while
  // an 8 stays when 3 is wanted. An entry with another base version is left alone.
  if (base.empty() || (base == "1.7" && adbe->FindInteger("ExtensionLevel") < level)) {
    adbe->SetName("BaseVersion", "1.7");
    adbe->SetInteger("ExtensionLevel", level);
  }
  return Status::Ok();
}

Status PdfSecurityHandler::WriteCryptFilters(PdfDictionary& encrypt) {
  if (!encrypt.HasKey("Filter")) WriteFilterName(encrypt);
  const int version = settings_.crypt_version;
  // Only these two versions refer to crypt filters; for the others the work ends with the filter
  // name.
  if (version != kCryptVersionFilters && version != kCryptVersionAes256) return Status::Ok();

  PdfDictionary& string_filter = PdfDictionary::Create(encrypt.file());
  PdfDictionary& stream_filter = PdfDictionary::Create(encrypt.file());
  ByteString string_name = "StdCF";
  ByteString stream_name = "StdCF";
  VM_TRY(WriteCryptFilterParams(string_filter, FilterUse::kString, string_name));
  VM_TRY(WriteCryptFilterParams(stream_filter, FilterUse::kStream, stream_name));
  encrypt.SetName("StmF", stream_name);
  encrypt.SetName("StrF", string_name);

  PdfDictionary* filters = nullptr;
  VM_TRY(PdfHelpers::GetOrAddDictionary(encrypt, "CF", filters));
  // Both filters are completed before they enter CF, so a method without a row fails before either
  // is listed there.
  VM_TRY(WriteCryptFilter(stream_filter, settings_.stream_method));
  VM_TRY(WriteCryptFilter(string_filter, settings_.string_method));
  filters->SetValue(stream_name, stream_filter);
  // When the names are equal, as they start out, the stream filter's entry serves the strings as
  // well; setting the other one would replace it.
  if (string_name != stream_name) filters->SetValue(string_name, string_filter);
  return Status::Ok();
}

Status PdfSecurityHandler::WriteCryptFilter(PdfDictionary& filter, CryptMethod method) const {
  for (const MethodRow& row : kMethods) {
    if (row.method != method) continue;
    // Length counts bytes here, 16 for AESV2, whereas `crypt_length` counts bits, 128 for the same
    // key.
    if (!IsPublicKeyHandler()) filter.SetInteger("Length", row.key_bytes);
    filter.SetName("AuthEvent", "DocOpen");
    filter.SetName("CFM", row.name);
    return Status::Ok();
  }
  return SetError(error::kUnsupportedEncryptionAlgorithm,
                  Concat("Unsupported encryption algorithm: ", static_cast<int>(method)));
}

}  // namespace vellumark
