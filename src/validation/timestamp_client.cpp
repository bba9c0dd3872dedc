#include "validation/timestamp_client.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "cms/digest_names.h"
#include "cms/timestamp_token.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

/// The PKIStatusInfo of RFC 3161 section 2.4.2.
struct StatusInfo {
  static constexpr int kGranted = 0;
  static constexpr int kGrantedWithMods = 1;

  Status Read(DerFields& fields) {
    DerFields info, texts;
    VM_TRY(fields.Enter(info));
    VM_TRY(info.ReadInt(status));
    if (info.NextTag() == der_tag::kSequence) VM_TRY(info.Enter(texts));
    while (!texts.empty()) {
      std::string_view text;
      VM_TRY(texts.ReadContent(text));
      message.Append(message.empty() ? " Status message: " : ", ");
      message.Append(text);
    }
    return Status::Ok();
  }

  int status = -1;
  ByteString message;
};

Status FindDigestOid(std::string_view name_or_oid, ByteString& out) {
  const CmsDigest* digest = CmsDigest::FromName(name_or_oid);
  out = digest ? digest->oid : name_or_oid;
  return CertKeyUtil::IsDottedOid(out) ? Status::Ok() : error::kFailed;
}

/// Whether the content of an INTEGER is this number.
bool IsInteger(std::string_view content, int64_t number) {
  if (content.empty() || content.size() > sizeof number) return false;
  uint64_t value = ByteAt(content, 0) & 0x80 ? ~uint64_t{0} : 0;
  for (const uint8_t byte : AsBytes(content)) value = value << 8 | byte;
  return value == static_cast<uint64_t>(number);
}

bool Answers(const TimestampToken& token, const TimestampClient::Settings& request,
             std::string_view hash) {
  return X509Codec::HashOidFromName(token.GetHashAlgorithm()) ==
             X509Codec::HashOidFromName(request.hash_algorithm) &&
         token.GetMessageImprint() == hash &&
         (request.nonce == 0 || IsInteger(token.GetNonce(), request.nonce));
}

}  // namespace

Status TimestampClient::Stamp(std::string_view data, ByteString& token) {
  token.Clear();
  ByteString oid, hash;
  VM_TRY(FindDigestOid(settings_.hash_algorithm, oid));
  VM_TRY(CertKeyUtil::Digest(data, X509Codec::DigestNameFromSignatureOid(oid), hash));
  return RequestTimestamp(hash, token);
}

Status TimestampClient::RequestTimestamp(std::string_view hash, ByteString& token) {
  token.Clear();
  ByteString request, response;
  VM_TRY(BuildRequest(hash, request));
  VM_TRY(SendRequest(settings_.url, "application/timestamp-query", request, response));
  return ParseResponse(response, hash, token);
}

Status TimestampClient::BuildRequest(std::string_view hash, ByteString& der) const {
  constexpr int kVersion = 1;
  AlgorithmIdentifier algorithm;
  VM_TRY(FindDigestOid(settings_.hash_algorithm, algorithm.oid));

  DerBuffer out;
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(kVersion);
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier(algorithm, out, /*write_parameters=*/false));
  out.AppendPrimitive(hash, der_tag::kOctetString);
  out.EndConstructed();
  if (!settings_.request_policy.empty()) VM_TRY(out.AppendOid(settings_.request_policy));
  if (settings_.nonce != 0) out.AppendInt64(settings_.nonce);
  if (settings_.cert_req) out.AppendPrimitive("\xFF", der_tag::kBoolean);
  out.EndConstructed();
  der = out.view();
  return Status::Ok();
}

Status TimestampClient::ParseResponse(std::string_view der, std::string_view hash,
                                      ByteString& token) const {
  token.Clear();
  DerFields fields;
  StatusInfo info;
  VM_TRY(fields.Open(der));
  VM_TRY(info.Read(fields));

  const bool granted =
      info.status == StatusInfo::kGranted || info.status == StatusInfo::kGrantedWithMods;
  if (granted && !fields.empty()) {
    TimestampToken parsed(owner());
    VM_TRY(parsed.Parse(fields.Peek()));
    if (Answers(parsed, settings_, hash)) return fields.ReadEncoded(token);
  }
  return SetError(
      error::kFailed,
      Concat("Time-Stamp token is not available. Status code: ", info.status, '.', info.message));
}

void HttpTimestampClient::Reset() {
  TimestampClient::Reset();
  client_certificate_.Reset();
}

Status HttpTimestampClient::SendRequest(std::string_view url, std::string_view content_type,
                                        std::string_view request, ByteString& response) {
  ByteString error_text;
  const Status status = Download(downloader_, {url, content_type, request, &client_certificate_},
                                 response, error_text);
  return status.ok() ? status : SetError(status, error_text);
}

}  // namespace vellumark
