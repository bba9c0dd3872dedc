#pragma once

#include <string_view>

#include "core/owned_object.h"
#include "core/string_list.h"
#include "xml/parser_component.h"

namespace vellumark {

/// Parses a whole document. A failure leaves its text on `owner`, which may be null.
Status ParseXmlDocument(std::string_view text, XmlParserComponent& xml, ConfigurableObject* owner);

/// The DER of the X509Certificate children of the children of `parent`, which is how both KeyInfo
/// and ServiceDigitalIdentity hold them. What is not base64 is skipped.
void AppendXmlCertificates(XmlNodeRef parent, StringArray& certificates);

/// What a good signature vouches for.
struct SignedXml {
  /// The document as it was digested: canonical, and without the signature. Read this and not the
  /// source, to which anyone can add comments and elements inside the signature.
  ByteString content;
  /// The DER of the certificate whose key signed.
  ByteString signer;
};

/// Checks the one XML signature among the children of the root, in the form of ETSI TS 119 612
/// annex B: enveloped, over the whole document, with same-document references only; RSA, RSA-PSS or
/// ECDSA with SHA-2.
///
/// The key must be that of one of `signers` (DER), whom `signers_name` describes in a refusal. When
/// that is null the signature's own KeyInfo serves, which shows that the document is intact but not
/// who made it: that is for a document whose origin is vouched for otherwise. A signature that is
/// missing, unsupported or wrong gives kBadTrustedList, with the reason on `owner`.
Status VerifyEnvelopedSignature(XmlParser& document, const StringArray* signers,
                                std::string_view signers_name, SignedXml& out,
                                ConfigurableObject* owner);

}  // namespace vellumark
