#include "security/security_handler.h"

namespace vellumark {

void PdfSecurityHandler::Reset() {
  exempt_objects_.clear();
  metadata_stream_ = nullptr;
}

void PdfSecurityHandler::WriteFilterName(PdfDictionary& dictionary) const {
  dictionary.SetName("Filter", filter_name_.empty() ? GetFilterName() : filter_name_.view());
}

int PdfSecurityHandler::GetExtensionLevel() const {
  // AES-256 came as the third ADBE extension level of PDF 1.7.
  constexpr int kAes256ExtensionLevel = 3;
  return settings_.stream_algorithm == CryptAlgorithm::kAes256 ? kAes256ExtensionLevel : -1;
}

Status PdfSecurityHandler::IsUserPasswordEmpty(bool& empty) {
  empty = false;
  return Status::Ok();
}

Status PdfSecurityHandler::PasswordsChanged(std::string_view, std::string_view, bool& changed) {
  changed = true;
  return Status::Ok();
}

Status PdfSecurityHandler::GetSignerInfo(std::optional<SignerInfo>& out) {
  out.reset();
  return Status::Ok();
}

Status PdfSecurityHandler::GetSignatureSize(int& size) {
  size = 0;
  return Status::Ok();
}

Status PdfSecurityHandler::VerifySignature(std::string_view, bool& valid) {
  valid = false;
  return Status::Ok();
}

Status PdfSecurityHandler::UpdateValidationData(bool& added) {
  added = false;
  return Status::Ok();
}

// A result that a handler cannot give must not pass for an empty one.

Status PdfSecurityHandler::ComputeObjectDigest(const SignatureReference&, ByteString&) {
  return NotSupported();
}

Status PdfSecurityHandler::SignDigest(std::string_view, ByteString&) { return NotSupported(); }

Status PdfSecurityHandler::CompleteDeferredSignature(std::string_view, ByteString&) {
  return NotSupported();
}

Status PdfSecurityHandler::AddTimestamp(ByteString&) { return NotSupported(); }

}  // namespace vellumark
