#include "cms/timestamp_token.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

using namespace der_tag;

/// In microseconds.
Status ReadAccuracy(DerFields& info, int64_t& accuracy) {
  DerFields parts;
  VM_TRY(info.Enter(parts));
  while (!parts.empty()) {
    const int64_t unit = parts.NextTag() == kInteger              ? 1'000'000
                         : parts.NextTag() == ContextPrimitive(0) ? 1000
                                                                  : 1;
    int count = 0;
    VM_TRY(parts.ReadInt(count));
    accuracy += unit * std::max(count, 0);
  }
  return Status::Ok();
}

}  // namespace

// RFC 3161 section 2.4.2.
Status TimestampToken::ReadTstInfo(std::string_view der, int& version, ByteString& policy) {
  DerFields info, imprint;
  AlgorithmIdentifier algorithm;
  VM_TRY(info.Open(der));
  VM_TRY(info.ReadInt(version));
  VM_TRY(info.ReadContent(policy));
  VM_TRY(info.Enter(kSequence, imprint));
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(imprint, algorithm));
  VM_TRY(imprint.ReadContent(message_imprint_));
  if (const CmsDigest* digest = CmsDigest::FromOid(algorithm.oid))
    hash_algorithm_ = StringUtil::ToLower(digest->name);
  VM_TRY(info.ReadContent(serial_number_));
  if (info.NextTag() != kGeneralizedTime || DerContent(info.Peek()).empty())
    return error::kDerMalformed;
  VM_TRY(info.ReadContent(generation_time_));

  if (info.NextTag() == kSequence) VM_TRY(ReadAccuracy(info, accuracy_));
  if (info.NextTag() == kBoolean) VM_TRY(info.Skip());
  if (info.NextTag() == kInteger) VM_TRY(info.ReadContent(nonce_));
  if (info.NextTag() == Context(0)) {
    X509Codec::GeneralNamesToText(DerElement(kSequence, DerContent(info.Peek())), tsa_name_,
                                  /*with_prefixes=*/false)
        .Ignore();
  }
  return Status::Ok();
}

Status TimestampToken::Parse(std::string_view der) {
  TimestampToken token(owner());
  token.encoded_ = der;
  *this = token;

  SignedMessage message;
  int version = 0;
  ByteString policy;
  Status status = ParseSignedMessage(token.encoded_, message);
  if (status.ok()) {
    status = message.content_type == oid::kTstInfo && message.content
                 ? token.ReadTstInfo(*message.content, version, policy)
                 : error::kDerMalformed;
  }
  if (!status.ok())
    return SetError(error::kBadTimestamp,
                    Concat("Invalid timestamp data. ", DescribeDerError(status)));
  if (version != 1) return SetError(error::kBadTimestamp, "Invalid timestamp version.");
  if (policy.empty()) return SetError(error::kBadTimestamp, "Invalid timestamp Policy Id.");

  CmsEngine cms(owner());
  token.signature_error_ = cms.Verify("", token.encoded_, CmsInput::kContent);
  if (!token.signature_error_.ok()) token.signature_error_text_ = LastErrorText();
  const Certificate* authority = nullptr;
  if (cms.GetSignerCertificate(authority).ok() && authority) token.tsa_certificate_ = *authority;
  token.certificates_ = std::move(cms.GetCertificates());
  *this = std::move(token);
  return Status::Ok();
}

Status TimestampToken::GetGenTime(DateTime& out) const {
  out = {};
  return HasTstInfo()
             ? PdfHelpers::ParseAsnTime(generation_time_, /*is_utc_time=*/false, out, owner())
             : Status::Ok();
}

Status PdfHelpers::ParseAsnTime(std::string_view text, bool is_utc_time, DateTime& out,
                                ConfigurableObject* sink) {
  ByteString digits;
  std::optional<DateTime> time;
  if (X509Codec::AsnTimeToText(text, digits, is_utc_time ? kUtcTime : kGeneralizedTime).ok()) {
    time = X509Codec::ParseTimeText(digits);
  }
  if (!time)
    return ReportError(sink, error::kUnsupportedDate,
                       Concat("Unsupported ASN.1 Time string: ", text));
  out = *time;
  return Status::Ok();
}

StringArray CmsEngine::GetSignatureTimestampTokens() const {
  if (!GetSignerInfo()) return {};
  const CmsAttributes& attributes = GetSignerInfo()->unsigned_attributes;
  const auto attribute =
      std::ranges::find(attributes, ByteString(oid::kSignatureTimestamp), &CmsAttribute::oid);
  return attribute == attributes.end() ? StringArray() : attribute->values;
}

Status CmsEngine::CheckTimestampImprint(const TimestampToken& token, bool& matches) const {
  matches = false;
  if (!GetSignerInfo()) return SetError(error::kNoSignature, "No signature.");
  ByteString digest;
  if (token.GetHashAlgorithm().empty() ||
      !CertKeyUtil::Digest(GetSignatureValue(), token.GetHashAlgorithm(), digest).ok()) {
    return error::kHashFailed;
  }
  matches = digest == token.GetMessageImprint();
  return Status::Ok();
}

Status CmsEngine::AddSignatureTimestamp(TimestampSource& source) {
  if (!GetSignerInfo()) return Status::Ok();
  ByteString token;
  VM_TRY(source.Stamp(GetSignatureValue(), token));
  message_.signers.front().unsigned_attributes.push_back({oid::kSignatureTimestamp, {token}});
  return Status::Ok();
}

}  // namespace vellumark
