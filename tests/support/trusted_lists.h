/*
 * Builds trusted lists as strings, from the inside out: Service goes into NationalList and Pointer
 * into ListOfLists, and both of these end in List, which adds the root element and the scheme
 * information. SignList then puts a signature template before the closing root tag and has xmlsec1
 * fill in its empty elements. Nothing is escaped on the way, so arguments must already be valid
 * XML content.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/inline_string.h"
#include "support/pki.h"
#include "validation/trusted_lists/trusted_list_downloader.h"

// Trusted lists in the forms of ETSI TS 119 612, written by hand, and signed by xmlsec1.

namespace vellumark::test {
inline namespace trusted_lists {

using std::string;

inline const string kEtsi = "http://uri.etsi.org/TrstSvc/";
inline const string kDsig = "http://www.w3.org/2000/09/xmldsig#";
inline const string kMore = "http://www.w3.org/2001/04/xmldsig-more#";
inline const string kPss = "http://www.w3.org/2007/05/xmldsig-more#";
inline const string kExclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline const string kInclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline const string kEuUrl(kEuListOfListsUrl);
inline const string kGermanUrl = "https://de.example/tsl.xml";
// List ends with this text and SignList looks for it to place the signature, so the two must agree
// on it.
inline const string kEnd = "</TrustServiceStatusList>";

// The name is repeated in the closing tag, so it cannot carry attributes.
inline string Tag(const string& name, const string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

inline string Method(const string& name, const string& algorithm, const string& content = "") {
  return "<ds:" + name + " Algorithm='" + algorithm + "'>" + content + "</ds:" + name + ">";
}

// Changes the first match only. When `from` is absent, find gives npos and replace throws
// std::out_of_range, so an outdated pattern fails the test instead of leaving the text as it was.
inline string Replace(string text, const string& from, const string& to) {
  return text.replace(text.find(from), from.size(), to);
}

/// From the first `begin` to the end of the next `end`.
inline string Span(const string& text, const string& begin, const string& end) {
  // In "<a>1</a><a>2</a>", a span from "<a>" to "</a>" is "<a>1</a>". Without `begin` in the text,
  // substr throws.
  const size_t start = text.find(begin);
  return text.substr(start, text.find(end, start) + end.size() - start);
}

inline string Base64(std::string_view data) {
  ByteString text;
  text.AppendBase64(data);
  return string(text.view());
}

inline string Pem(const string& base64) {
  return "-----BEGIN CERTIFICATE-----\r\n" + base64 + "\r\n-----END CERTIFICATE-----\r\n";
}

// The subject name comes first and is the same for any certificate, so a reader must go past the
// first DigitalId to reach the certificate.
inline string Identity(const string& base64) {
  return Tag("ServiceDigitalIdentity", Tag("DigitalId", Tag("X509SubjectName", "CN=Any")) +
                                           Tag("DigitalId", Tag("X509Certificate", base64)));
}

// The type and status are only the tails of their URIs: "granted" becomes kEtsi +
// "TrustedList/Svcstatus/granted". Extensions go inside ServiceInformation, after the status.
inline string Service(const string& base64, const string& type = "CA/QC",
                      const string& status = "granted", const string& extensions = "") {
  return Tag("TSPService",
             Tag("ServiceInformation",
                 Tag("ServiceTypeIdentifier", kEtsi + "Svctype/" + type) + Identity(base64) +
                     Tag("ServiceStatus", kEtsi + "TrustedList/Svcstatus/" + status) + extensions));
}

inline string NextUpdate(const string& time) { return Tag("NextUpdate", Tag("dateTime", time)); }

inline string List(const string& type, const string& territory, const string& scheme,
                   const string& rest) {
  // The two Id values are targets for SignatureForm::uri. The comment, the non-ASCII letter and
  // the extra namespace make canonicalization matter: a signature over "#scheme" covers the unused
  // xmlns:x in the inclusive form but not in the exclusive one.
  return "<?xml version='1.0' encoding='UTF-8'?>\n<TrustServiceStatusList Id='tsl' "
         "xmlns='http://uri.etsi.org/02231/v2#' xmlns:x='urn:extra'>\n <!-- Zürich -->\n "
         "<SchemeInformation Id='scheme'>" +
         Tag("TSLType", kEtsi + "TrustedList/TSLType/" + type) + Tag("SchemeTerritory", territory) +
         scheme + "</SchemeInformation>\n" + rest + kEnd;
}

// All services land in one provider, so several are passed as one joined string.
inline string NationalList(const string& territory, const string& services,
                           const string& scheme = "") {
  return List("EUgeneric", territory, scheme,
              Tag("TrustServiceProviderList",
                  Tag("TrustServiceProvider", Tag("Name", "Süd") + Tag("TSPServices", services))));
}

inline string Pointer(const string& url, const string& territory, const string& identities,
                      const string& mime_type = "application/vnd.etsi.tsl+xml") {
  // The x: prefix is declared on the root element by List, so a pointer is complete only inside a
  // list.
  return Tag(
      "OtherTSLPointer",
      Tag("ServiceDigitalIdentities", identities) + Tag("TSLLocation", url) +
          Tag("AdditionalInformation", Tag("OtherInformation", Tag("SchemeTerritory", territory)) +
                                           Tag("OtherInformation", Tag("x:MimeType", mime_type))));
}

inline string ListOfLists(const string& pointers) {
  return List("EUlistofthelists", "EU", Tag("PointersToOtherTSL", pointers), "");
}

// What SignList varies. The key names a pair of files in the Pki folder, "de" meaning de.key and
// de.pem. An empty uri signs the whole document, "#scheme" just the scheme information.
// Canonicalization and its parameters serve both SignedInfo and the first reference.
struct SignatureForm {
  string key = "de";
  string method = kMore + "rsa-sha256";
  string canonicalization = kExclusive;
  string parameters = "";
  string uri = "";
};

/// Has xmlsec1 add a signature like those of real lists, with a second reference into itself.
inline string SignList(const Pki& pki, const string& list, const SignatureForm& form = {}) {
  const string digest =
      Method("DigestMethod", "http://www.w3.org/2001/04/xmlenc#sha256") + "<ds:DigestValue/>";
  // The signature has to be taken out before canonicalization, or the digest would cover the
  // element that stores it.
  const string transforms = Method("Transform", kDsig + "enveloped-signature") +
                            Method("Transform", form.canonicalization, form.parameters);
  const string signature =
      "<ds:Signature xmlns:ds='" + kDsig + "'>" +
      Tag("ds:SignedInfo",
          "<!-- note -->" +
              Method("CanonicalizationMethod", form.canonicalization, form.parameters) +
              Method("SignatureMethod", form.method) + "<ds:Reference URI='" + form.uri + "'>" +
              Tag("ds:Transforms", transforms) + digest + "</ds:Reference>" +
              "<ds:Reference URI='#properties'>" + digest + "</ds:Reference>") +
      "<ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"
      "<ds:Object Id='properties'>noon</ds:Object></ds:Signature>";
  pki.Write("template.xml", Replace(list, kEnd, signature + kEnd));
  // Without a DTD the parser does not know which attributes are IDs, so the options name them for
  // "#..." references. The certificate after the comma goes with the key into the empty X509Data.
  // The signed list arrives on standard output.
  return pki.Run(
      "xmlsec1 --sign --id-attr:Id TrustServiceStatusList --id-attr:Id "
      "SchemeInformation --privkey-pem " +
      form.key + ".key," + form.key + ".pem template.xml");
}

}  // namespace trusted_lists
}  // namespace vellumark::test
