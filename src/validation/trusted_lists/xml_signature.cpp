/*
 * Checks an enveloped XML signature and hands back the canonical bytes that it covers, with the
 * certificate whose key made it. The steps run in a fixed order: find the signature, canonicalize
 * its SignedInfo, parse those canonical bytes again, find the certificate whose key verifies them,
 * then recompute the digest of each reference they name. Algorithm URIs are looked up in constant
 * tables, and one without a row is refused. Elements are passed to the canonicalizer as offsets
 * into the source text, so the parser's input must stay alive and unchanged meanwhile.
 */
#include "validation/trusted_lists/xml_signature.h"

#include <algorithm>
#include <optional>

#include "certs/public_key_ops.h"
#include "core/number_util.h"
#include "validation/errors.h"
#include "x509/certificate.h"
#include "x509/signing.h"
#include "xml/canonical.h"

namespace vellumark {
namespace {

using KeyKind = AsymmetricKey::Kind;

constexpr std::string_view kSignatureNamespace = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kPssWithParameters = "http://www.w3.org/2007/05/xmldsig-more#rsa-pss";

// Each reference costs a pass over the document. Lists have two or three.
constexpr size_t kMaxReferences = 16;

constexpr struct {
  std::string_view uri;
  bool exclusive;
  // Takes effect for SignedInfo only: ReadTransforms clears the option again for references.
  bool with_comments;
} kCanonicalizations[] = {
    {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", false, false},
    {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", false, true},
    {"http://www.w3.org/2001/10/xml-exc-c14n#", true, false},
    {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", true, true},
};

// RFC 6931 sections 2.1 and 2.3.
constexpr struct {
  // The table serves the DigestMethod of a reference and the one inside RSAPSSParams. SHA-1 has no
  // row, so a digest made with it is refused as unsupported.
  std::string_view uri;
  std::string_view hash_name;
} kDigestMethods[] = {
    {"http://www.w3.org/2001/04/xmldsig-more#sha224", "SHA224"},
    {"http://www.w3.org/2001/04/xmlenc#sha256", "SHA256"},
    {"http://www.w3.org/2001/04/xmldsig-more#sha384", "SHA384"},
    {"http://www.w3.org/2001/04/xmlenc#sha512", "SHA512"},
};

constexpr struct {
  std::string_view uri;
  std::string_view hash_name;
  // Compared with the key of each candidate certificate, so an ECDSA URI is never checked with an
  // RSA key.
  KeyKind key;
  bool use_pss = false;
} kSignatureMethods[] = {
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", "SHA224", KeyKind::kRsa},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "SHA256", KeyKind::kRsa},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", "SHA384", KeyKind::kRsa},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", "SHA512", KeyKind::kRsa},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha224", "SHA224", KeyKind::kEc},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", "SHA256", KeyKind::kEc},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", "SHA384", KeyKind::kEc},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", "SHA512", KeyKind::kEc},
    {"http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1", "SHA224", KeyKind::kRsa, true},
    {"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", "SHA256", KeyKind::kRsa, true},
    {"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", "SHA384", KeyKind::kRsa, true},
    {"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", "SHA512", KeyKind::kRsa, true},
    {kPssWithParameters, "SHA256", KeyKind::kRsa, true},
};

std::string_view AlgorithmOf(XmlNodeRef method) { return method.GetAttribute("Algorithm"); }

/// The row for the algorithm of `method`, or null.
template <typename Row, size_t N>
const Row* FindAlgorithm(const Row (&table)[N], XmlNodeRef method) {
  // No row has an empty URI, so an empty algorithm gives null like an unknown one.
  const Row* row = std::ranges::find(table, AlgorithmOf(method), &Row::uri);
  return row == std::end(table) ? nullptr : row;
}

/// Tells an empty attribute from a missing one, and passes over those with a prefix.
std::optional<std::string_view> FindAttribute(XmlNodeRef element, std::string_view name) {
  // ReadTarget depends on the difference: URI="" names the whole document, while a reference
  // without a URI is refused.
  for (int i = 0; i < element.GetAttributeCount(); ++i) {
    if (element.GetAttributeName(i) == name && element.GetAttributeNamespacePrefix(i).empty()) {
      return element.GetAttributeValue(i);
    }
  }
  return std::nullopt;
}

/// Core validation, XML Signature section 3.2.
class SignatureVerifier : public OwnedObject {
 public:
  SignatureVerifier(XmlParser& document, ConfigurableObject* owner)
      : OwnedObject(owner), source_(document.input()), root_(document.root()) {}

  // References are read only after a key has verified the bytes that name them. `out` counts only
  // on success: when the key is right but a digest is wrong, `signer` is already filled, and
  // `content` may be too.
  Status Verify(const StringArray* signers, std::string_view signers_name, SignedXml& out) {
    VM_TRY(FindSignature());
    ByteString canonical;
    VM_TRY(CanonicalizeSignedInfo(canonical));

    // From here on only the signed form of SignedInfo is believed.
    XmlParserComponent xml;
    VM_TRY(ParseXmlDocument(canonical, xml, owner()));
    const XmlNodeRef signed_info = xml.parser().root();

    StringArray own_certificates;
    // KeyInfo lies beside SignedInfo and not in it, hence the lookup in the source tree. What it
    // yields are mere candidates, which FindSigner still has to test.
    if (!signers) AppendXmlCertificates(signature_.GetChild("KeyInfo"), own_certificates);
    // Must be set before FindSigner, whose refusal ends with this phrase.
    signers_name_ = signers ? signers_name : "the certificate that it carries";
    VM_TRY(FindSigner(signed_info.GetChild("SignatureMethod"), canonical,
                      signers ? *signers : own_certificates, out.signer));
    return CheckReferences(signed_info, out.content);
  }

 private:
  // Adds the frame and the full stop, so a reason has neither: "the list is not signed" becomes
  // "Invalid Trusted List signature: the list is not signed."
  Status Refuse(std::string_view reason) const {
    return SetError(error::kBadTrustedList,
                    Concat("Invalid Trusted List signature: ", reason, '.'));
  }

  Status NotBySigner() const { return Refuse(Concat("it was not made by ", signers_name_)); }

  Status Unsupported(XmlNodeRef method) const {
    return Refuse(Concat("unsupported algorithm \"", AlgorithmOf(method), '"'));
  }

  Status FindSignature() {
    signature_ = root_.GetChild("Signature");
    if (signature_.GetNamespaceURI() != kSignatureNamespace)
      return Refuse("the list is not signed");
    // The element found is the one that the enveloped transform omits and whose value is verified.
    // With two of them, the outcome would hang on their order.
    if (root_.GetChild("Signature", 2)) return Refuse("there is more than one signature");
    return Status::Ok();
  }

  // Serves both the CanonicalizationMethod of SignedInfo and the transform of a reference. It
  // leaves the choice of element in `options` alone, so callers can set that beforehand.
  Status ReadCanonicalization(XmlNodeRef method, CanonicalXmlOptions& options) const {
    const auto* row = FindAlgorithm(kCanonicalizations, method);
    if (!row) return Unsupported(method);
    options.exclusive = row->exclusive;
    options.with_comments = row->with_comments;
    // Exclusive canonicalization treats these prefixes as the inclusive kind would, which changes
    // the namespace declarations in the digested bytes.
    options.inclusive_prefixes = method.GetChild("InclusiveNamespaces").GetAttribute("PrefixList");
    return Status::Ok();
  }

  Status Canonicalize(const CanonicalXmlOptions& options, ByteString& out) const {
    if (CanonicalizeXml(source_, options, out).ok()) return Status::Ok();
    return Refuse("the signed data is malformed, missing or ambiguous");
  }

  Status CanonicalizeSignedInfo(ByteString& out) const {
    const XmlNodeRef signed_info = signature_.GetChild("SignedInfo");
    if (!signed_info) return Refuse("SignedInfo is missing");
    // The element is chosen by its offset in the source, so no lookup by name or Id can settle on
    // another SignedInfo.
    CanonicalXmlOptions options{.element = signed_info.GetSourceRange().begin};
    // This has to be read before the signature is checked, because it says how to make the bytes
    // that the check needs.
    VM_TRY(ReadCanonicalization(signed_info.GetChild("CanonicalizationMethod"), options));
    return Canonicalize(options, out);
  }

  /// RFC 6931 section 2.3.9. A mask made with another digest than the message's fails to verify.
  Status ReadPssParameters(XmlNodeRef parameters, SignatureScheme& scheme) const {
    // Both children are optional. Without DigestMethod the hash of the table row stays, SHA256;
    // without SaltLength the value that SignatureScheme starts with. A sha512 DigestMethod and a
    // SaltLength of 32 give "SHA512" and 32.
    if (const XmlNodeRef method = parameters.GetChild("DigestMethod")) {
      const auto* digest = FindAlgorithm(kDigestMethods, method);
      if (!digest) return Unsupported(method);
      scheme.hash_name = digest->hash_name;
    }
    if (const XmlNodeRef salt = parameters.GetChild("SaltLength")) {
      scheme.salt_length = TextToInt(salt.GetText());
    }
    return Status::Ok();
  }

  // SignedInfo is hashed once and the result tried against each candidate in turn. The first match
  // wins, so among certificates that share a key the earliest becomes `signer`.
  Status FindSigner(XmlNodeRef method, std::string_view signed_info, const StringArray& candidates,
                    ByteString& signer) const {
    const auto* row = FindAlgorithm(kSignatureMethods, method);
    if (!row) return Unsupported(method);
    SignatureScheme scheme{.hash_name = row->hash_name, .use_pss = row->use_pss};
    if (row->uri == kPssWithParameters) {
      VM_TRY(ReadPssParameters(method.GetChild("RSAPSSParams"), scheme));
      // The engine would read a negative length as the digest's (RFC 6931 section 2.3.10 has
      // a nonnegative integer).
      if (scheme.salt_length < 0) return NotBySigner();
    }

    ByteString value;
    if (!NumberUtil::Base64Decode(signature_.GetChild("SignatureValue").GetText(), value).ok()) {
      return Refuse("SignatureValue is malformed");
    }
    ByteString hash;
    VM_TRY(X509Codec::Digest(signed_info, scheme.hash_name, hash));
    for (const std::string_view der : candidates) {
      X509Certificate certificate;
      // One certificate that cannot be parsed does not keep the others from being tried.
      if (!X509Codec::ParseCertificate(der, certificate).ok()) continue;
      const AsymmetricKey& key = certificate.public_key();
      bool valid = false;
      // An error from VerifyHash counts as a mismatch: the next candidate may still fit.
      if (key.kind == row->key && PublicKeyOps::VerifyHash(key, value, hash, scheme, valid).ok() &&
          valid) {
        signer.Assign(der);
        return Status::Ok();
      }
    }
    // Also reached with no candidates at all, for example when KeyInfo holds no certificate.
    return NotBySigner();
  }

  // Every reference must match its digest, but only one that spans the root supplies `content`.
  // With URI="" and "#props", where the root has another Id, both digests are checked and the data
  // of the first is returned. If several span the root, the last one stays.
  Status CheckReferences(XmlNodeRef signed_info, ByteString& content) const {
    content.Clear();
    size_t count = 0;
    for (const XmlNodeRef reference : signed_info.children()) {
      if (reference.GetLocalName() != "Reference") continue;
      // Counting before comparing lets the sixteenth reference through and refuses the seventeenth
      // before any work is done on it.
      if (++count > kMaxReferences) return Refuse("there are too many references");
      CanonicalXmlOptions options;
      VM_TRY(ReadTarget(reference, options));
      VM_TRY(ReadTransforms(reference.GetChild("Transforms"), options));
      ByteString data;
      VM_TRY(Canonicalize(options, data));
      // Has to come before the move below, so that `content` never receives data whose digest has
      // not matched.
      VM_TRY(CheckDigest(reference, data));
      // Neither "" nor the Id of the root leaves anything out.
      if (!options.element_id || options.element) content = std::move(data);
    }
    // Still empty when each reference names a mere part, and also when SignedInfo has no
    // Reference.
    return content.empty() ? Refuse("it does not cover the whole list") : Status::Ok();
  }

  /// Sets `element` only for the root.
  Status ReadTarget(XmlNodeRef reference, CanonicalXmlOptions& options) const {
    const std::optional<std::string_view> uri = FindAttribute(reference, "URI");
    // Both `element_id` and `element` stay unset, which CheckReferences takes as covering the
    // whole document.
    if (uri && uri->empty()) return Status::Ok();
    if (!uri || !uri->starts_with('#')) return Refuse("a reference points outside the list");
    options.element_id = uri->substr(1);
    // For URI="#L1" and a root with Id="L1", `element_id` is "L1" and `element` the offset of the
    // root. A root without an Id gives nullopt, which equals no value.
    if (FindAttribute(root_, "Id") == options.element_id) {
      options.element = root_.GetSourceRange().begin;
    }
    return Status::Ok();
  }

  // Accepts an enveloped-signature transform, then one canonicalization, in that order; either may
  // be left out.
  Status ReadTransforms(XmlNodeRef transforms, CanonicalXmlOptions& options) const {
    XmlNodeRef transform = transforms.FirstChild();
    if (AlgorithmOf(transform) == kEnveloped) {
      // The signature holds its own digests and value, which could not be computed over data that
      // includes them.
      options.omit = signature_.GetSourceRange().begin;
      transform = transform.NextSibling();
    }
    if (!transform) return Status::Ok();
    VM_TRY(ReadCanonicalization(transform, options));
    // These references drop comments before any transform sees them (XML Signature 4.4.3.3).
    options.with_comments = false;
    // Canonicalize makes a single pass, so there is no place for a transform that would work on
    // its output.
    const XmlNodeRef further = transform.NextSibling();
    return further ? Unsupported(further) : Status::Ok();
  }

  Status CheckDigest(XmlNodeRef reference, std::string_view data) const {
    const XmlNodeRef method = reference.GetChild("DigestMethod");
    const auto* row = FindAlgorithm(kDigestMethods, method);
    if (!row) return Unsupported(method);
    ByteString actual;
    VM_TRY(X509Codec::Digest(data, row->hash_name, actual));
    ByteString expected;
    // Compares decoded bytes. A DigestValue that is not base64 gets the same refusal as a digest
    // that differs.
    if (!NumberUtil::Base64Decode(reference.GetChild("DigestValue").GetText(), expected).ok() ||
        actual != expected) {
      return Refuse("the signed data has been altered");
    }
    return Status::Ok();
  }

  // The text behind root_ and signature_. Only their offsets fit it: nodes of the reparsed
  // SignedInfo have positions in the canonical copy.
  std::string_view source_;
  XmlNodeRef root_;
  // Set by FindSignature, which therefore runs first.
  XmlNodeRef signature_;
  std::string_view signers_name_;
};

}  // namespace

// The text counts as parsed only when the flush succeeds too. A failure of either step is reported
// with the parser's own message.
Status ParseXmlDocument(std::string_view text, XmlParserComponent& xml, ConfigurableObject* owner) {
  Status status = xml.ParseText(text);
  if (status.ok()) status = xml.Flush(true);
  return status.ok() ? status : ReportError(owner, status, xml.last_error_text());
}

// Goes exactly two levels down, as in KeyInfo, X509Data, X509Certificate. Entries already in
// `certificates` stay, duplicates are kept, and whether the bytes are a certificate is left for
// FindSigner to find out.
void AppendXmlCertificates(XmlNodeRef parent, StringArray& certificates) {
  for (const XmlNodeRef holder : parent.children()) {
    for (const XmlNodeRef item : holder.children()) {
      ByteString der;
      if (item.HasName("X509Certificate") && NumberUtil::Base64Decode(item.GetText(), der).ok()) {
        certificates.Append(der);
      }
    }
  }
}

Status VerifyEnvelopedSignature(XmlParser& document, const StringArray* signers,
                                std::string_view signers_name, SignedXml& out,
                                ConfigurableObject* owner) {
  return SignatureVerifier(document, owner).Verify(signers, signers_name, out);
}

}  // namespace vellumark
