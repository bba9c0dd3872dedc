/*
 * Renders parsed CMS records as labelled lines of text for a log. Each public Dump method asks
 * IsActive first, so no text or hexadecimal is made when nobody captures it. The private methods
 * and Line use the target without asking, and so may be reached only through such a check. Lists
 * are written from the outside in: a count, then numbered BEGIN and END lines around each entry,
 * with the entry's fields between them.
 */
#include "cms/smime/cms_dumper.h"

#include "cms/oids.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"

namespace vellumark {

// Static, so other code can format an algorithm the same way without a log target.
ByteString CmsDumper::OidAndName(std::string_view oid) {
  return Concat(oid, " (", X509Codec::OidToName(oid), ")");
}

void CmsDumper::DumpRecipientInfo(const RecipientInfoRecord& info, size_t index) const {
  if (!IsActive()) return;
  Line("-----BEGIN RecipientInfo ", index, "-----");
  Line("CMSVersion      : ", info.version);
  // A recipient is named in one of two ways, and an empty key identifier means that issuer and
  // serial number are the ones filled in. The issuer is written as the record has it, without the
  // normalizing that certificates and signers get.
  if (info.subject_key_identifier.empty()) {
    Line("Issuer          : ", info.issuer);
    Line("SerialNumber    : ", StringUtil::HexEncode(info.serial_number, /*lower_case=*/true));
  } else {
    Line("SubjectKeyIdentifier   : ",
         StringUtil::HexEncode(info.subject_key_identifier, /*lower_case=*/true));
  }
  Line("KeyEncryptionAlg: ", OidAndName(info.key_encryption_algorithm.oid));
  const std::string_view key = info.encrypted_key;
  // Goes to the target directly because Line is fixed to level 2; at level 3 the key bytes show up
  // only in a more detailed log.
  target_->Log(3,
               Concat("EncryptedKey    : (", key.size(), " bytes)",
                      StringUtil::HexEncode(key, /*lower_case=*/true)),
               category_);
  Line("-----END RecipientInfo ", index, "-----");
}

// Asks IsActive again although DumpCertificates has done so, because it can also be called on its
// own.
void CmsDumper::DumpCertificate(const X509Certificate& certificate) const {
  if (!IsActive()) return;
  const TbsCertificate& tbs = certificate.tbs;
  Line("Version          : ", tbs.version);
  Line("Issuer           : ", X509Codec::NormalizeDistinguishedName(tbs.issuer_text));
  // Already hexadecimal in this record, unlike the raw serial numbers of recipients and signers,
  // which are encoded when written.
  Line("SerialNumber     : ", tbs.serial_hex);
  Line("Subject          : ", tbs.subject_text);
  Line("ValidityFrom     : ", tbs.not_before);
  Line("ValidityTo       : ", tbs.not_after);
  Line("PublicKeyAlg     : ", OidAndName(tbs.public_key_info.algorithm.oid));
  if (!tbs.issuer_unique_id.empty()) {
    Line("IssuerUniqueID   : ", StringUtil::HexEncode(tbs.issuer_unique_id, /*lower_case=*/true));
  }
  ByteString extensions;
  // All extensions run together into one line of hexadecimal with nothing between them; each
  // begins with its own DER header, by which they can be told apart. The line is left out when
  // there are none.
  for (const std::string_view extension : tbs.raw_extensions) extensions.AppendHex(extension);
  if (!extensions.empty()) Line("Extensions       : ", extensions);
  Line("SignatureAlg     : ", OidAndName(certificate.signature_algorithm.oid));
  Signature("SignatureVal     : ", certificate.signature);
}

// Writes the certificate inside first, then the attributes and the outer signature, which is a
// different one from the signature that DumpCertificate writes. Each attribute takes two lines
// with the same label, the first for its OID and the second for its value.
void CmsDumper::DumpExtendedCertificate(const ExtendedCertificateRecord& extended) const {
  Line("CertInfoType ExtendedCertificate");
  Line("CMSVersion      : ", extended.info.version);
  DumpCertificate(extended.info.certificate);
  for (size_t i = 0; i < extended.info.attributes.size(); ++i) {
    Line("UnauthAttrAlg ", i, "  : ", extended.info.attributes[i].oid);
    Line("UnauthAttrAlg ", i, "  : ",
         StringUtil::HexEncode(extended.info.attributes[i].value, /*lower_case=*/true));
  }
  Line("SignatureAlg    : ", OidAndName(extended.signature_algorithm.oid));
  Signature("SignatureVal    : ", extended.signature);
}

void CmsDumper::DumpCertificates(const SignedDataRecord& signed_data) const {
  if (!IsActive()) return;
  Line("Certificate count: ", signed_data.certificates.size());
  for (size_t i = 0; i < signed_data.certificates.size(); ++i) {
    const CertificateChoiceRecord& choice = signed_data.certificates[i];
    Line("-----BEGIN Certificate ", i, "-----");
    // An entry of neither kind still gets its BEGIN and END lines, so the numbering agrees with
    // the count above.
    if (choice.has_certificate()) {
      Line("CertInfoType Certificate");
      DumpCertificate(choice.certificate);
    } else if (choice.extended_certificate) {
      DumpExtendedCertificate(*choice.extended_certificate);
    }
    Line("-----END Certificate ", i, "-----");
  }
}

void CmsDumper::DumpSignerInfo(const SignerInfoRecord& signer) const {
  Line("CMSVersion   : ", signer.version);
  if (signer.subject_key_identifier.empty()) {
    Line("Issuer       : ", X509Codec::NormalizeDistinguishedName(signer.issuer));
    Line("SerialNumber : ", StringUtil::HexEncode(signer.serial_number, /*lower_case=*/true));
  } else {
    Line("SubjectKeyIdentifier : ",
         StringUtil::HexEncode(signer.subject_key_identifier, /*lower_case=*/true));
  }
  Line("DigestAlg    : ", OidAndName(signer.digest_algorithm.oid));
  for (size_t i = 0; i < signer.signed_attributes.size(); ++i) {
    const AttributeRecord& attribute = signer.signed_attributes[i];
    // The message digest gets a label of its own, so that it can be found and compared with a
    // computed digest. Both branches make a ByteString because the conditional needs one common
    // type. Of each attribute only the first value is written.
    Line(attribute.oid == oid::kMessageDigest
             ? ByteString("Signed digest: ")
             : Concat("SignedAttr ", i, " : (", attribute.oid, ") "),
         StringUtil::HexEncode(attribute.values.GetItem(0), /*lower_case=*/true));
  }
  Line("SignatureAlg : ", OidAndName(signer.signature_algorithm.oid));
  // The RSA-PSS identifier does not tell which hash, mask function or salt length was used; these
  // are in its parameters, so they are decoded for the log. A parse failure does not stop the
  // dump, and the lines then show what pss holds at that point.
  if (signer.signature_algorithm.oid == oid::kRsaPss) {
    PssParams pss;
    X509Codec::ParsePssParams(signer.signature_algorithm.parameters, pss).Ignore();
    Line("PSS sigAlgorithm:     ", pss.hash_algorithm);
    Line("PSS maskGenAlgorithm: ", pss.mask_gen_algorithm);
    Line("PSS saltLength:       ", pss.salt_length);
  }
  Signature("SignatureVal : ", signer.signature);
  for (size_t i = 0; i < signer.unsigned_attributes.size(); ++i) {
    const AttributeRecord& attribute = signer.unsigned_attributes[i];
    Line("UnsignedAttr ", i, " : (", attribute.oid, ") ",
         StringUtil::HexEncode(attribute.values.GetItem(0), /*lower_case=*/true));
  }
}

void CmsDumper::DumpSignerInfos(const SignedDataRecord& signed_data) const {
  if (!IsActive()) return;
  Line("SignerInfo count : ", signed_data.signers.size());
  for (size_t i = 0; i < signed_data.signers.size(); ++i) {
    Line("-----BEGIN SignerInfo ", i, "-----");
    DumpSignerInfo(signed_data.signers[i]);
    Line("-----END SignerInfo ", i, "-----");
  }
}

}  // namespace vellumark
