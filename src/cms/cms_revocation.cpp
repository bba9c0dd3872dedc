/*
 * Carries CRLs, OCSP responses and certificates between a CMS message and the caller's archive or
 * list. For writing, AddArchivalAttribute puts an archive into the signed attributes before Sign,
 * while AddRevocationValues runs inside Sign and adds an unsigned attribute. The Read methods go
 * through the SignedData's own revocation field and the first signer's attributes, and add what
 * they find to the archive. CollectAllCertificates looks at all signers instead, and into their
 * time-stamps.
 */
#include <algorithm>

#include "asn1/cms/revocation_values.h"
#include "asn1/cms/signed_data.h"
#include "asn1/der/der_node.h"
#include "asn1/pkix/ocsp.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"

namespace vellumark {
namespace {

using namespace der_tag;

// A successful OCSPResponse around a BasicOCSPResponse (RFC 6960 section 4.2.1), and back.
Status WrapBasicResponse(std::string_view basic, ByteString& out) {
  CAsnOCSPResponse response;
  response.response_status = CAsnOCSPResponse::kSuccessful;
  response.response_bytes.response_type = oid::kOcspBasic;
  response.response_bytes.response.raw_encoding = basic;
  return response.ToDer(out);
}

Status UnwrapBasicResponse(std::string_view response, ByteString& basic) {
  CAsnOCSPResponse parsed;
  VM_TRY(PdfHelpers::DecodeOcspResponse(response, parsed, nullptr));
  basic = std::move(parsed.response_bytes.response.raw_encoding);
  // A response that carries only a status, such as tryLater, may decode but has no basic response,
  // and counts as malformed here.
  return basic.empty() ? error::kDerMalformed : Status::Ok();
}

// Adds the certificates that the embedded OCSP responses carry. It stops at the first one that
// does not parse, and those added before it stay in the list.
Status AppendResponderCertificates(std::string_view revocation_values,
                                   ObjectArray<Certificate>& out) {
  CAsnRevocationValues values;
  VM_TRY(values.FromDer(revocation_values));
  for (const std::string_view der : values.ocsp_vals) {
    CAsnBasicOCSPResponse basic;
    VM_TRY(basic.FromDer(der));
    for (const std::string_view certificate_der : basic.certs) {
      X509Certificate certificate;
      VM_TRY(X509Codec::ParseCertificate(certificate_der, certificate));
      out.emplace_back(std::move(certificate));
    }
  }
  return Status::Ok();
}

bool IsTimestampAttribute(std::string_view type) {
  constexpr std::string_view kTypes[] = {
      oid::kSignatureTimestamp, oid::kCadesCTimestamp,    oid::kCertificateAndCrlTimestamp,
      oid::kArchiveTimestamp,   oid::kArchiveTimestampV2, oid::kArchiveTimestampV3,
      oid::kContentTimestamp,
  };
  return std::ranges::find(kTypes, type) != std::end(kTypes);
}

}  // namespace

void CmsEngine::AddArchivalAttribute(const RevocationInfoArchive& archive) {
  CAsnRevocationInfoArchival value;
  value.crl = archive.crls();
  value.ocsp = archive.ocsp_responses();
  // An archive with neither CRLs nor OCSP responses adds no attribute, rather than an empty one.
  if (ByteString der; !value.IsEmpty() && value.ToDer(der).ok())
    AddSignedAttribute(oid::kRevocationInfoArchival, der);
}

// Needs a SignerInfo in message_, so Sign calls it after building one. The attribute is unsigned,
// so adding it then does not disturb the signature.
Status CmsEngine::AddRevocationValues() {
  CAsnRevocationValues value;
  for (const std::string_view response : revocation_.ocsp_responses()) {
    // The archive holds whole OCSPResponses but revocation-values takes the BasicOCSPResponse
    // inside, so the outer layer is removed. A response that cannot be unwrapped is left out and
    // the others are still embedded.
    if (ByteString basic; UnwrapBasicResponse(response, basic).ok()) value.ocsp_vals.Append(basic);
  }
  ByteString der;
  if (value.IsEmpty()) return Status::Ok();
  VM_TRY(value.ToDer(der));
  return AddUnsignedAttribute(message_.signer_infos.front(), oid::kRevocationValues, der);
}

Status CmsEngine::ReadSignedDataRevocationInfo(RevocationInfoArchive& archive) const {
  for (const CAsnRevocationInfoChoice& choice : message_.crls) {
    if (choice.IsCrl()) {
      VM_TRY(archive.AddCrlData(choice.encoded));
    } else if (choice.other && choice.other->other_rev_info_format == kOcspRevocationInfoFormat) {
      VM_TRY(archive.AddOcspResponseData(choice.other->other_rev_info));
    }
  }
  return Status::Ok();
}

Status CmsEngine::ParseArchival(std::string_view der, RevocationInfoArchive& archive) const {
  // No value means nothing to add, which is not an error.
  if (der.empty()) return Status::Ok();
  CAsnRevocationInfoArchival lists;
  if (const Status status = lists.FromDer(der); !status.ok()) {
    ByteString text = "Failed to parse revocation info: \"";
    text.AppendHex(der);
    text.Append(Concat("\" Error: ", DescribeDerError(status)));
    // With a listener, its answer becomes the result: if it returns Ok, the caller goes on as
    // though this value had held nothing.
    return listener_ ? listener_->FireError(error::kBadRevocationInfo, text)
                     : SetError(error::kBadRevocationInfo, text);
  }
  for (const std::string_view crl : lists.crl) VM_TRY(archive.AddCrlData(crl));
  for (const std::string_view response : lists.ocsp) VM_TRY(archive.AddOcspResponseData(response));
  // Each entry is told of, so that a log shows how much was left unread.
  for (const CAsnOtherRevInfo& other : lists.other_rev_info) {
    ByteString encoded;
    VM_TRY(other.ToDer(encoded));
    VM_TRY(archive.AddOtherRevInfoData());
  }
  return Status::Ok();
}

Status CmsEngine::ReadArchival(RevocationInfoArchive& archive) const {
  const CAsnSignerInfo* signer = GetSignerInfo();
  if (!signer) return Status::Ok();
  // The signed attributes are read first, and a failure there ends the call before the unsigned
  // ones are looked at.
  VM_TRY(ParseArchival(FindAttributeValue(SignedAttributes(*signer), oid::kRevocationInfoArchival),
                       archive));
  return ParseArchival(
      FindAttributeValue(UnsignedAttributes(*signer), oid::kRevocationInfoArchival), archive);
}

Status CmsEngine::ReadRevocationValues(RevocationInfoArchive& archive) const {
  const std::string_view der =
      GetSignerInfo()
          ? FindAttributeValue(UnsignedAttributes(*GetSignerInfo()), oid::kRevocationValues)
          : "";
  // Covers both a message without signers and a signer without the attribute.
  if (der.empty()) return Status::Ok();
  CAsnRevocationValues lists;
  VM_TRY(lists.FromDer(der));
  for (const std::string_view crl : lists.crl_vals) VM_TRY(archive.AddCrlData(crl));
  for (const std::string_view basic : lists.ocsp_vals) {
    ByteString response;
    // The reverse of AddRevocationValues: each basic response gets a successful OCSPResponse
    // around it, the form the archive takes.
    VM_TRY(WrapBasicResponse(basic, response));
    archive.AddOcspResponse(response);
  }
  return lists.other_rev_vals.IsEmpty() ? Status::Ok() : archive.AddOtherRevInfoData();
}

// Anybody can change an unsigned attribute, so one that cannot be read must not spoil the
// signature.
Status CmsEngine::CollectAllCertificates(ObjectArray<Certificate>& out) const {
  // Only the message's own certificates can fail the call; problems inside attributes are ignored
  // below.
  VM_TRY(AppendCertificates(message_, out));
  for (const CAsnSignerInfo& signer : message_.signer_infos) {
    for (const CAsnAttributes* attributes :
         {&UnsignedAttributes(signer), &SignedAttributes(signer)}) {
      for (const CAsnAttribute& attribute : attributes->attributes) {
        // Only the first value of each attribute is considered.
        const std::string_view value = attribute.values.GetItem(0);
        if (attribute.type == oid::kRevocationValues)
          AppendResponderCertificates(value, out).Ignore();
        // A time-stamp token is itself a signed CMS message, so it is parsed like one. Its
        // certificates are taken, but the search does not go on into the token's own attributes.
        if (CAsnSignedData token;
            IsTimestampAttribute(attribute.type) && ParseSignedMessage(value, token).ok()) {
          AppendCertificates(token, out).Ignore();
        }
      }
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
