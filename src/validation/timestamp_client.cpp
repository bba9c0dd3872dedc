/*
 * Builds an RFC 3161 request for a digest, sends it and takes the token from the answer if it fits
 * the request. Stamp hashes the data and hands the digest to RequestTimestamp, which builds, sends
 * and parses in turn; sending is left to the subclass. Parsing reads the settings again, so the
 * hash algorithm and nonce must not change between BuildRequest and ParseResponse.
 */
#include "validation/timestamp_client.h"

#include "asn1/algorithm_ids.h"
#include "asn1/pkix/time_stamp.h"
#include "cms/timestamp_token.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

// The values of PKIStatus that come with a token (RFC 3161 section 2.4.2).
constexpr int kGranted = 0;
constexpr int kGrantedWithMods = 1;

/// The texts that follow the status code in the refusal.
ByteString DescribeStatusStrings(const CAsnPKIStatusInfo& info) {
  // Texts "a" and "b" give " Status message: a, b"; without texts the result is empty.
  ByteString message;
  for (const std::string_view text : info.status_string)
    message.Append(Concat(message.empty() ? " Status message: " : ", ", text));
  return message;
}

// A name that is not in the table is passed through and accepted if it is a dotted OID. `out` is
// written even on failure.
Status FindDigestOid(std::string_view name_or_oid, ByteString& out) {
  const AlgorithmIds::DigestIds* digest = AlgorithmIds::FindDigest(name_or_oid);
  out = digest ? digest->oid : name_or_oid;
  return X509Codec::IsDottedOid(out) ? Status::Ok() : error::kFailed;
}

/// Whether the content of an INTEGER is this number.
bool IsInteger(std::string_view content, int64_t number) {
  // More than eight bytes do not fit the 64-bit value and are refused before the loop could shift
  // any out.
  if (content.empty() || content.size() > sizeof number) return false;
  // DER integers are signed, so a set top bit fills the value with ones first: the byte 80 reads
  // as -128, while 00 80 reads as 128.
  uint64_t value = ByteAt(content, 0) & 0x80 ? ~uint64_t{0} : 0;
  for (const uint8_t byte : AsBytes(content)) value = value << 8 | byte;
  return value == static_cast<uint64_t>(number);
}

// Both algorithms are compared as OIDs, so that a name in the settings matches a token that gives
// the OID. The nonce is compared only if one was sent.
bool Answers(const TimestampToken& token, const TimestampClient::Settings& request,
             std::string_view hash) {
  return X509Codec::HashOidFromName(token.GetHashAlgorithm()) ==
             X509Codec::HashOidFromName(request.hash_algorithm) &&
         token.GetMessageImprint() == hash &&
         (request.nonce == 0 || IsInteger(token.GetNonce(), request.nonce));
}

}  // namespace

Status TimestampClient::Stamp(std::string_view data, ByteString& token) {
  // RequestTimestamp clears these too, but the digest steps may fail before it is reached, and an
  // earlier result must not remain.
  token.Clear();
  was_answered_ = false;
  ByteString oid, hash;
  VM_TRY(FindDigestOid(settings_.hash_algorithm, oid));
  VM_TRY(X509Codec::Digest(data, X509Codec::DigestNameFromSignatureOid(oid), hash));
  return RequestTimestamp(hash, token);
}

Status TimestampClient::RequestTimestamp(std::string_view hash, ByteString& token) {
  token.Clear();
  was_answered_ = false;
  ByteString request, response;
  VM_TRY(BuildRequest(hash, request));
  VM_TRY(SendRequest(settings_.url, "application/timestamp-query", request, response));
  // Set between sending and parsing, so a refusal or an unreadable answer still counts as
  // answered.
  was_answered_ = true;
  return ParseResponse(response, hash, token);
}

Status TimestampClient::BuildRequest(std::string_view hash, ByteString& der) const {
  CAsnTimeStampReq request;
  VM_TRY(FindDigestOid(settings_.hash_algorithm, request.message_imprint.hash_algorithm.algorithm));
  request.message_imprint.hashed_message = hash;
  request.req_policy = settings_.request_policy;
  request.nonce = settings_.nonce;
  request.cert_req = settings_.cert_req;
  return request.ToDer(der);
}

Status TimestampClient::ParseResponseHex(std::string_view hex, std::string_view hash,
                                         ByteString& token) const {
  return ParseResponse(StringUtil::HexDecode(hex), hash, token);
}

Status TimestampClient::ParseResponse(std::string_view der, std::string_view hash,
                                      ByteString& token) const {
  token.Clear();
  // Only the status is read here: TimestampToken reads the token and words what is wrong with it.
  CAsnParser parser(nullptr, der);
  CAsnPKIStatusInfo info;
  VM_TRY(parser.BeginElement(der_tag::kSequence));
  VM_TRY(info.Parse(parser));

  // A refusal, a grant without a token and a token that does not fit the request all end in the
  // error below, so its text may show status code 0.
  if ((info.status == kGranted || info.status == kGrantedWithMods) && parser.HasMoreChild()) {
    std::string_view encoded;
    TimestampToken parsed(owner());
    VM_TRY(parser.ReadElementRaw(encoded));
    VM_TRY(parsed.Parse(encoded));
    if (Answers(parsed, settings_, hash)) {
      // The token is passed on as it was received, not encoded anew, which would risk changing
      // signed bytes.
      token = encoded;
      return Status::Ok();
    }
  }
  return SetError(error::kFailed, Concat("Time-Stamp token is not available. Status code: ",
                                         info.status, '.', DescribeStatusStrings(info)));
}

// The downloader stays in place; only the settings and the certificate are reset.
void HttpTimestampClient::Reset() {
  TimestampClient::Reset();
  client_certificate_.Reset();
}

Status HttpTimestampClient::SendRequest(std::string_view url, std::string_view content_type,
                                        std::string_view request, ByteString& response) {
  ByteString error_text;
  // The certificate is passed along even if SetClientCertificate was never called; it is then an
  // empty one.
  const Status status = Download(downloader_, {url, content_type, request, &client_certificate_},
                                 response, error_text);
  return status.ok() ? status : SetError(status, error_text);
}

}  // namespace vellumark
