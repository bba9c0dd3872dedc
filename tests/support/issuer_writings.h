#pragma once

#include <string>
#include <string_view>

// Writings of one issuer's Name that its producer might have chosen, for the tests of the rooms
// that find a certificate by the issuer and serial number that name it.
namespace vellumark::test {

/// Reads the RDNs of an issuer's Name on the input (JSON: attribute type, value, asn1crypto's
/// string type) into `name`; a script that writes it somewhere follows.
constexpr std::string_view kIssuerFromInput = R"(
import json, sys
from asn1crypto import cms, core, tsp, x509
rdns = json.load(sys.stdin)
name = x509.Name(name="", value=x509.RDNSequence([x509.RelativeDistinguishedName([
    x509.NameTypeAndValue({"type": t, "value": x509.DirectoryString(name=k, value=v)})])
    for t, v, k in rdns]))
)";

/// Writes the issuer of the first recipient of envelope.der, a KeyTransRecipientInfo, and writes
/// renamed.der.
constexpr std::string_view kRenameRecipient = R"(
info = cms.ContentInfo.load(open("envelope.der", "rb").read())
info["content"]["recipient_infos"][0].chosen["rid"].chosen["issuer"] = name
open("renamed.der", "wb").write(info.dump(force=True))
)";

/// The subject of the issuer "burger", and writings of it.
inline const std::string kBurgerSubject = "/O=B\xC3\xBCrger CA/CN=Wurzel";
struct IssuerWriting {
  const char* name;
  /// The organizationName and commonName, as JSON strings, and asn1crypto's string type of each.
  const char* organization;
  const char* organization_type;
  const char* common_name;
  const char* common_name_type;
  /// Whether the name is the issuer's, as RFC 5280 section 7.1 compares names.
  bool found;
  /// openssl folds ASCII alone and does not normalize.
  bool openssl_finds = found;
  /// Whether the commonName comes first, against the issuer's order.
  bool reordered = false;

  /// The RDNs as kIssuerFromInput reads them.
  std::string Rdns() const {
    const std::string o = std::string(R"(["organization_name", ")") + organization + R"(", ")" +
                          organization_type + R"("])";
    const std::string cn =
        std::string(R"(["common_name", ")") + common_name + R"(", ")" + common_name_type + R"("])";
    return "[" + (reordered ? cn + ", " + o : o + ", " + cn) + "]";
  }
};
inline const IssuerWriting kIssuerWritings[] = {
    {"as written", R"(B\u00fcrger CA)", "utf8_string", "Wurzel", "utf8_string", true},
    {"in BMPStrings", R"(B\u00fcrger CA)", "bmp_string", "Wurzel", "bmp_string", true},
    {"in UniversalStrings", R"(B\u00fcrger CA)", "universal_string", "Wurzel", "universal_string",
     true},
    {"in another case and spacing", R"(  B\u00fcRGER   ca )", "utf8_string", "WURZEL",
     "printable_string", true},
    {"in NFD", R"(Bu\u0308rger CA)", "utf8_string", "Wurzel", "utf8_string", true, false},
    {"its RDNs in another order", R"(B\u00fcrger CA)", "utf8_string", "Wurzel", "utf8_string",
     false, false, true},
    {"another name", R"(B\u00fcrger CB)", "utf8_string", "Wurzel", "utf8_string", false},
};

}  // namespace vellumark::test
