#pragma once

#include "cms/smime/stream_stage.h"
#include "core/string_util.h"
#include "x509/content_info.h"
#include "x509/signed_data.h"

namespace vellumark {

/// Writes CMS structures line by line to a log target that is capturing at level 2 or above.
class CmsDumper {
 public:
  CmsDumper(StageLogTarget* target, std::string_view category)
      : target_(target), category_(category) {}

  bool IsActive() const { return target_ && target_->GetLogLevel() >= 2 && target_->IsCapturing(); }

  void DumpRecipientInfo(const RecipientInfoRecord& info, size_t index) const;
  void DumpCertificate(const X509Certificate& certificate) const;
  void DumpCertificates(const SignedDataRecord& signed_data) const;
  void DumpSignerInfos(const SignedDataRecord& signed_data) const;

  /// The form in which log lines show an algorithm.
  static ByteString OidAndName(std::string_view oid);

 private:
  void DumpExtendedCertificate(const ExtendedCertificateRecord& extended) const;
  void DumpSignerInfo(const SignerInfoRecord& signer) const;
  void Signature(std::string_view label, std::string_view signature) const {
    Line(label, "(", signature.size(), " bytes) ",
         StringUtil::HexEncode(signature, /*lower_case=*/true));
  }
  void Line(const auto&... parts) const { target_->Log(2, Concat(parts...), category_); }

  StageLogTarget* target_;
  std::string_view category_;
};

}  // namespace vellumark
