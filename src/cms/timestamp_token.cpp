/*
 * Reads RFC 3161 tokens and ties them to the signature of a CMS message. TimestampToken::Parse
 * runs the token through a CmsEngine for its signature and certificates, then parses the same
 * bytes again for the TSTInfo fields. On the message side, AddSignatureTimestamp has the signature
 * value stamped and stores the token as an unsigned attribute, GetSignatureTimestampTokens lists
 * those attributes, and CheckTimestampImprint hashes the signature value again to compare it with
 * a token.
 */
#include "cms/timestamp_token.h"

#include <algorithm>

#include "asn1/der/der_node.h"
#include "asn1/pkix/time_stamp.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "core/date_time.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

using namespace der_tag;

// A negative part counts as 0. The products are 64-bit, since 3000 seconds already make
// 3,000,000,000 microseconds. For example, 1 s, 500 ms and 20 µs give 1,500,020.
int64_t ToMicroseconds(const CAsnAccuracy& accuracy) {
  return int64_t{1'000'000} * std::max(accuracy.seconds, 0) +
         int64_t{1000} * std::max(accuracy.millis, 0) + std::max(accuracy.micros, 0);
}

}  // namespace

Status TimestampToken::ReadTstInfo(const CAsnTSTInfo& info, int& version) {
  // Read as a GeneralizedTime, a UTCTime would be a date in another century.
  if (info.gen_time.empty() || IsUtcTimeText(info.gen_time)) return error::kDerMalformed;
  version = info.version;
  // An unknown digest OID is no error here: the name stays empty, and CheckTimestampImprint later
  // answers kUnsupportedHashAlgorithm.
  if (const AlgorithmIds::DigestIds* digest =
          AlgorithmIds::DigestFromOid(info.message_imprint.hash_algorithm.algorithm))
    hash_algorithm_ = StringUtil::ToLower(digest->name);
  message_imprint_ = info.message_imprint.hashed_message;
  serial_number_ = info.serial_number;
  // HasTstInfo tests this field, which is why an empty time was refused above.
  generation_time_ = info.gen_time;
  accuracy_ = ToMicroseconds(info.accuracy);
  nonce_ = info.nonce;
  // The name is a single GeneralName, so it is wrapped as the content of a SEQUENCE for the reader
  // of lists. A failure leaves the token valid without a name.
  if (ByteString name; info.tsa.ToDer(name).ok()) {
    X509Codec::GeneralNamesToText(DerElement(kSequence, name), tsa_name_, /*with_prefixes=*/false)
        .Ignore();
  }
  return Status::Ok();
}

// Fills a local token and moves it into this object at the end. After a failure this object holds
// the encoded bytes and no TSTInfo, so IsEmpty and HasTstInfo are both false.
Status TimestampToken::Parse(std::string_view der) {
  TimestampToken token(owner());
  token.encoded_ = der;
  *this = token;

  // A token whose signature fails still parses, and tells of the failure in signature_error_.
  CmsEngine cms(owner());
  // Kept as a result and not returned, so a caller must ask GetSignatureError even when Parse
  // succeeds.
  token.signature_error_ = cms.Verify("", token.encoded_, CmsInput::kContent);
  if (!token.signature_error_.ok()) token.signature_error_text_ = LastErrorText();
  const Certificate* authority = nullptr;
  if (cms.GetSignerCertificate(authority).ok() && authority) token.tsa_certificate_ = *authority;
  token.certificates_ = std::move(cms.GetCertificates());

  CAsnSignedData message;
  int version = 0;
  bool has_policy = false;
  Status status = ParseSignedMessage(token.encoded_, message);
  if (status.ok()) {
    // The content of this type has been parsed with the message.
    const Boxed<CAsnTSTInfo>& info = message.encap_content_info.tst_info;
    // A message of another content type has no TSTInfo and ends as kBadTimestamp below.
    status = info ? token.ReadTstInfo(*info, version) : error::kDerMalformed;
    has_policy = info && !info->policy.empty();
  }
  if (!status.ok())
    return SetError(error::kBadTimestamp,
                    Concat("Invalid timestamp data. ", DescribeDerError(status)));
  // RFC 3161 section 2.4.2. The reader already refuses an OBJECT IDENTIFIER of no content, so a
  // policy can only be missing from a structure that was filled in otherwise.
  if (version != 1) return SetError(error::kBadTimestamp, "Invalid timestamp version.");
  if (!has_policy) return SetError(error::kBadTimestamp, "Invalid timestamp Policy Id.");
  *this = std::move(token);
  return Status::Ok();
}

// Without a TSTInfo this succeeds with a default `out`; HasTstInfo tells the two cases apart.
Status TimestampToken::GetGenTime(DateTime& out) const {
  out = {};
  return HasTstInfo()
             ? CmsHelpers::ParseAsnTime(generation_time_, /*is_utc_time=*/false, out, owner())
             : Status::Ok();
}

Status CmsHelpers::ParseAsnTime(std::string_view text, bool is_utc_time, DateTime& out,
                                ConfigurableObject* sink) {
  if (DateTime::ParseAsn1Time(text, is_utc_time, out).ok()) return Status::Ok();
  return ReportError(sink, error::kUnsupportedDate,
                     Concat("Unsupported ASN.1 Time string: ", text));
}

StringArray CmsEngine::GetSignatureTimestampTokens() const {
  if (!GetSignerInfo()) return {};
  const CAsnAttribute* attribute =
      UnsignedAttributes(*GetSignerInfo()).Find(oid::kSignatureTimestamp);
  return attribute ? attribute->values : StringArray();
}

// A mismatch is Ok with `matches` false. An error means that no comparison was possible.
Status CmsEngine::CheckTimestampImprint(const TimestampToken& token, bool& matches) const {
  matches = false;
  if (!GetSignerInfo()) return SetError(error::kNoSignature, "No signature.");
  ByteString digest;
  if (token.GetHashAlgorithm().empty() ||
      !X509Codec::Digest(GetSignatureValue(), token.GetHashAlgorithm(), digest).ok()) {
    return error::kUnsupportedHashAlgorithm;
  }
  matches = digest == token.GetMessageImprint();
  return Status::Ok();
}

// Without a signer there is nothing to stamp, and the call succeeds without asking the source.
Status CmsEngine::AddSignatureTimestamp(TimestampSource& source) {
  if (!GetSignerInfo()) return Status::Ok();
  ByteString token;
  VM_TRY(source.Stamp(GetSignatureValue(), token));
  return AddUnsignedAttribute(message_.signer_infos.front(), oid::kSignatureTimestamp, token);
}

}  // namespace vellumark
