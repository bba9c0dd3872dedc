#include "security/public_key_handler.h"

#include <algorithm>

#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

constexpr std::string_view kS3 = "adbe.pkcs7.s3";
constexpr std::string_view kS4 = "adbe.pkcs7.s4";
/// The one with crypt filters.
constexpr std::string_view kS5 = "adbe.pkcs7.s5";

}  // namespace

bool PublicKeySecurityHandler::IsPublicKeySubFilter(std::string_view sub_filter) {
  return sub_filter == kS3 || sub_filter == kS4 || sub_filter == kS5;
}

void PublicKeySecurityHandler::Reset() {
  PdfSecurityHandler::Reset();
  sub_filter_.Clear();
  groups_.clear();
  recipients_data_.Clear();
  key_transport_ = {};
  file_key_.Clear();
  certificates_.clear();
  signature_contents_.Clear();
  hash_name_ = "SHA1";
}

Status PublicKeySecurityHandler::RefuseSubFilter() const {
  return SetError(error::kUnsupportedSubFilter,
                  Concat("Unsupported security handler SubFilter: ", sub_filter_));
}

Status PublicKeySecurityHandler::ReadRecipientsArray(const PdfDictionary& holder) {
  groups_.clear();
  recipients_data_.Clear();
  PdfArray* recipients = nullptr;
  VM_TRY(holder.GetArray("Recipients", recipients));
  if (!recipients) return BadInformation();
  for (int i = 0; i < recipients->Count(); ++i) {
    const auto* string = recipients->Find<PdfString>(i);
    if (!string) return BadInformation();
    const ByteString envelope = string->GetValue();
    recipients_data_.Append(envelope);
    CmsEngine cms(owner());
    if (!cms.Parse(envelope).ok()) {
      return SetError(error::kBadSecurityHandlerInfo,
                      Concat("Cannot decode Recipients. ", LastErrorText()));
    }
    if (cms.IsEnvelopedData()) groups_.emplace_back(owner(), envelope);
  }
  return Status::Ok();
}

Status PublicKeySecurityHandler::LoadEncryptDictionary(PdfDictionary& encrypt) {
  file_key_.Clear();
  key_bits_ = settings().crypt_length;
  VM_TRY(encrypt.GetName("SubFilter", sub_filter_));
  if (!IsPublicKeySubFilter(sub_filter_)) return RefuseSubFilter();
  PdfDictionary* filters = nullptr;
  if (sub_filter_ == kS5) return encrypt.Require("CF", filters);
  return key_bits_ >= 40 && key_bits_ <= 128 ? ReadRecipientsArray(encrypt) : BadInformation();
}

Status PublicKeySecurityHandler::LoadCryptFilters(PdfDictionary& filters,
                                                  std::string_view stream_filter,
                                                  std::string_view string_filter) {
  if (stream_filter != string_filter)
    return SetError(error::kUnsupportedFeature, "Unsupported feature.");
  PdfDictionary* filter = nullptr;
  VM_TRY(filters.Require(stream_filter, filter));
  VM_TRY(ReadRecipientsArray(*filter));
  key_bits_ = settings().stream_method == CryptMethod::kAesV3 ? 256 : 128;
  if (settings().crypt_version < kCryptVersionFilters) return Status::Ok();
  return filter->GetBoolean("EncryptMetadata", settings().encrypt_metadata, true);
}

Status PublicKeySecurityHandler::ReadAllRecipients() {
  for (RecipientGroup& group : groups_) VM_TRY(group.ReadRecipients(callbacks_));
  return Status::Ok();
}

const RecipientGroup* PublicKeySecurityHandler::GetOpenedGroup() const {
  const auto group =
      std::ranges::find_if(groups_, [](const RecipientGroup& g) { return !g.seed().empty(); });
  return group == groups_.end() ? nullptr : &*group;
}

Status PublicKeySecurityHandler::OpenWithCertificate() {
  VM_TRY(ReadAllRecipients());
  const Certificate* own = certificate();
  for (RecipientGroup& group : groups_) {
    if (own && group.FindMatch(*own) &&
        group.DecryptSeed(*own, sub_filter_ == kS3 ? kFourFlagRevision : kEightFlagRevision)) {
      DeriveFileKey(group.seed());
      return Status::Ok();
    }
  }
  const bool public_only = own && own->GetKey() && !own->HasPrivateKey();
  return SetError(error::kNoDecryptionCertificate, !own ? "DecryptionCert is required."
                                                   : public_only
                                                       ? "DecryptionCert must have a private key."
                                                       : "Invalid DecryptionCert.");
}

// ISO 32000-2, 7.6.5.3.
void PublicKeySecurityHandler::DeriveFileKey(std::string_view seed) {
  file_key_ =
      Digest::Hash(key_bits_ == 256 ? DigestAlgorithm::kSha256 : DigestAlgorithm::kSha1,
                   {seed, recipients_data_, settings().encrypt_metadata ? "" : "\xFF\xFF\xFF\xFF"});
  file_key_.Resize(key_bits_ / 8);
}

Status PublicKeySecurityHandler::ComputeFileKey(ByteString& key) {
  if (file_key_.empty()) VM_TRY(OpenWithCertificate());
  key = file_key_;
  return key.empty()
             ? SetError(error::kCannotMakeEncryptionKey, "Failed to generate encryption key.")
             : Status::Ok();
}

void PublicKeySecurityHandler::AddRecipientGroup(ObjectArray<Certificate> certificates,
                                                 PdfPermissions permissions,
                                                 std::string_view cipher_name) {
  groups_.emplace_back(owner(), std::move(certificates), permissions, cipher_name);
}

Status PublicKeySecurityHandler::PasswordsChanged(std::string_view, std::string_view,
                                                  bool& changed) {
  changed = std::ranges::any_of(groups_, &RecipientGroup::HasRecipientCertificates);
  return Status::Ok();
}

Status PublicKeySecurityHandler::PrepareEncryption() {
  VM_TRY(PdfSecurityHandler::PrepareEncryption());
  CryptSettings& s = settings();
  if (s.stream_algorithm != s.string_algorithm)
    return SetError(error::kUnsupportedFeature, "Unsupported feature.");
  // A loaded envelope cannot be made anew for another seed.
  std::erase_if(groups_,
                [](const RecipientGroup& group) { return !group.HasRecipientCertificates(); });
  if (groups_.empty())
    return SetError(error::kNoEncryptionCertificate, "No proper certificate for encryption found.");

  // This handler has no 40-bit form.
  s.crypt_version = std::max(s.crypt_version, kCryptVersionRc4);
  s.crypt_length = key_bits_ = s.stream_algorithm == CryptAlgorithm::kAes256 ? 256 : 128;
  sub_filter_ = s.crypt_version >= kCryptVersionFilters ? kS5 : kS4;

  ByteString seed;
  VM_TRY(RandomSource::Shared().Generate(RecipientGroup::kSeedSize, seed));
  recipients_data_.Clear();
  for (RecipientGroup& group : groups_) {
    VM_TRY(group.BuildEnvelope(seed, sub_filter_ == kS5, key_transport_));
    recipients_data_.Append(group.envelope());
  }
  DeriveFileKey(seed);
  return Status::Ok();
}

void PublicKeySecurityHandler::WriteRecipients(PdfDictionary& holder) const {
  PdfArray& recipients = holder.AddArray("Recipients");
  for (const RecipientGroup& group : groups_) recipients.AppendString(group.envelope());
}

Status PublicKeySecurityHandler::WriteEncryptDictionary(PdfDictionary& encrypt) {
  if (sub_filter_ != kS4 && sub_filter_ != kS5)
    return SetError(error::kPdfInternal, "Invalid SubFilter int value.");
  encrypt.SetName("SubFilter", sub_filter_);
  encrypt.SetInteger("V", settings().crypt_version);
  encrypt.SetInteger("Length", key_bits_);
  WriteFilterName(encrypt);
  if (sub_filter_ == kS4) WriteRecipients(encrypt);
  return Status::Ok();
}

Status PublicKeySecurityHandler::WriteCryptFilterParams(PdfDictionary& filter, FilterUse,
                                                        ByteString& name) {
  name = "DefaultCryptFilter";
  WriteRecipients(filter);
  filter.SetBoolean("EncryptMetadata", settings().encrypt_metadata);
  if (key_bits_ != 128) filter.SetInteger("Length", key_bits_);
  return Status::Ok();
}

}  // namespace vellumark
