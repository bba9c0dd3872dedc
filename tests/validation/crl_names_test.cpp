#include <cstdio>

#include "fixture.h"
#include "support/tools.h"
#include "validation/certificate_checks.h"

namespace vellumark::test {
namespace {

const std::string kDirectUrl = "http://roota.test/direct.crl";
const std::string kIndirectUrl = "http://roota.test/indirect.crl";

/// Makes a CRL with Python's cryptography from a JSON object on its input: "out" names the files of
/// its DER and (with ".pem") PEM; "signer" signs it; "issuer" is a name in place of the signer's;
/// "indirect" marks it so; "entries" are each the "serial" of the certificate a name's PEM file
/// holds, with an "issuer" for a certificateIssuer. A name is a list of RDNs in DER order, each an
/// attribute type, a value and a string type.
constexpr const char* kCrlMaker = R"(
import datetime, json, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import NameOID
spec = json.load(sys.stdin)
kinds = {'utf8': _ASN1Type.UTF8String, 'printable': _ASN1Type.PrintableString,
         'bmp': _ASN1Type.BMPString, 'universal': _ASN1Type.UniversalString}
types = {'CN': NameOID.COMMON_NAME, 'O': NameOID.ORGANIZATION_NAME}
def name(rdns):
    return x509.Name([x509.RelativeDistinguishedName([x509.NameAttribute(types[t], v, kinds[k])])
                      for t, v, k in rdns])
def certificate(who):
    return x509.load_pem_x509_certificate(open(who + '.pem', 'rb').read())
signer = spec['signer']
key = serialization.load_pem_private_key(open(signer + '.key', 'rb').read(), None)
now = datetime.datetime.now(datetime.timezone.utc)
builder = (x509.CertificateRevocationListBuilder()
           .issuer_name(name(spec['issuer']) if 'issuer' in spec else certificate(signer).subject)
           .last_update(now - datetime.timedelta(hours=1))
           .next_update(now + datetime.timedelta(days=30))
           .add_extension(x509.CRLNumber(1), critical=False))
if spec.get('indirect'):
    builder = builder.add_extension(x509.IssuingDistributionPoint(
        full_name=None, relative_name=None, only_contains_user_certs=False,
        only_contains_ca_certs=False, only_some_reasons=None, indirect_crl=True,
        only_contains_attribute_certs=False), critical=True)
for entry in spec.get('entries', []):
    revoked = (x509.RevokedCertificateBuilder()
               .serial_number(certificate(entry['serial']).serial_number)
               .revocation_date(datetime.datetime(2024, 1, 5, 12, tzinfo=datetime.timezone.utc)))
    if 'issuer' in entry:
        revoked = revoked.add_extension(
            x509.CertificateIssuer([x509.DirectoryName(name(entry['issuer']))]), critical=True)
    builder = builder.add_revoked_certificate(revoked.build())
crl = builder.sign(key, hashes.SHA256())
open(spec['out'], 'wb').write(crl.public_bytes(serialization.Encoding.DER))
open(spec['out'] + '.pem', 'wb').write(crl.public_bytes(serialization.Encoding.PEM))
)";

enum class Outcome { kPasses, kRevoked, kEstablishesNothing };

Outcome OutcomeOf(ChainVerdict verdict) {
  if (verdict == kValid) return Outcome::kPasses;
  return verdict.details & kRevoked.details ? Outcome::kRevoked : Outcome::kEstablishesNothing;
}

/// What `openssl verify -crl_check` says.
Outcome OpensslOutcome(const CommandResult& openssl) {
  if (openssl.exit_code == 0) return Outcome::kPasses;
  return openssl.out.find("certificate revoked") != std::string::npos
             ? Outcome::kRevoked
             : Outcome::kEstablishesNothing;
}

/// Root A, "O=CRL7, CN=Root A" in UTF8Strings, trusted; "direct" of hers, whose CRL she issues; and
/// "indirect" of hers, whose point names the CRL issuer "O=CRL7, CN=CRL Issuer" of her "crlissuer".
/// "reordered" is hers too, for "CN=CRL Issuer, O=CRL7", which is another name.
class CrlNames : public ValidatorTest {
 protected:
  CrlNames() {
    pki_.Issue("roota", {KeyKind::kP256, "", kCaExtensions, "/O=CRL7/CN=Root A"});
    const std::string crl_signing = "keyUsage=critical,cRLSign\n";
    pki_.Issue("crlissuer", {KeyKind::kP256, "roota", crl_signing, "/O=CRL7/CN=CRL Issuer"});
    pki_.Issue("reordered", {KeyKind::kP256, "roota", crl_signing, "/CN=CRL Issuer/O=CRL7"});
    Issue("direct", "roota", kSignerExtensions + CrlPoint(kDirectUrl));
    Issue("indirect", "roota",
          kSignerExtensions + "crlDistributionPoints=dp\n[dp]\nfullname=URI:" + kIndirectUrl +
              "\nCRLissuer=dirName:crl_issuer\n[crl_issuer]\nO=CRL7\nCN=CRL Issuer\n");
    validator_.AddTrustedCertificate(Load("roota"));
  }
};

// RFC 5280 sections 6.3.3 (b)(1) and 5.3.3 compare names as section 7.1 does: the RDNs in their
// order, their values after RFC 4518's preparation, whatever their string types. The CRL's issuer,
// the point's cRLIssuer and an entry's certificateIssuer are recognised in another case, with
// other spaces or in a PrintableString, and not in another order; the validator and the direct
// check of a certificate take what `openssl verify -crl_check -extended_crl` takes.
TEST_F(CrlNames, AreComparedAsOpensslComparesThem) {
  const std::string kOpensslOk = "OK", kOpensslRevoked = "certificate revoked",
                    kNoCrl = "unable to get certificate CRL", kOtherScope = "different CRL scope";
  const std::string in_other_case = R"([["O", "crl7", "utf8"], ["CN", "ROOT A", "utf8"]])";
  const struct {
    const char* name;
    /// "direct" or "indirect".
    std::string leaf;
    std::string signer;
    /// The members of the CRL beside "out" and "signer".
    std::string crl;
    const std::string& openssl;
    Outcome outcome;
  } kCases[] = {
      {"root A's CRL, named in another case", "direct", "roota", R"("issuer": )" + in_other_case,
       kOpensslOk, Outcome::kPasses},
      {"root A's CRL, named in PrintableStrings", "direct", "roota",
       R"("issuer": [["O", "CRL7", "printable"], ["CN", "Root A", "printable"]])", kOpensslOk,
       Outcome::kPasses},
      {"root A's CRL, named in a BMPString with other spaces", "direct", "roota",
       R"("issuer": [["O", " CRL7 ", "bmp"], ["CN", "Root    A", "utf8"]])", kOpensslOk,
       Outcome::kPasses},
      {"root A's CRL, named in another case, listing her", "direct", "roota",
       R"("issuer": )" + in_other_case + R"(, "entries": [{"serial": "direct"}])", kOpensslRevoked,
       Outcome::kRevoked},
      {"root A's CRL, named in another order", "direct", "roota",
       R"("issuer": [["CN", "Root A", "utf8"], ["O", "CRL7", "utf8"]])", kNoCrl,
       Outcome::kEstablishesNothing},
      {"indirect, its issuer named in another case and with other spaces", "indirect", "crlissuer",
       R"("indirect": true, "issuer": [["O", "crl7 ", "utf8"], ["CN", "crl   issuer", "utf8"]])",
       kOpensslOk, Outcome::kPasses},
      {"indirect, listing her under her issuer in another case", "indirect", "crlissuer",
       R"("indirect": true, "entries": [{"serial": "indirect", "issuer": )" + in_other_case + "}]",
       kOpensslRevoked, Outcome::kRevoked},
      {"indirect, listing her under her issuer with other spaces", "indirect", "crlissuer",
       R"("indirect": true, "entries": [{"serial": "indirect",
           "issuer": [["O", " CRL7", "utf8"], ["CN", "Root   A ", "utf8"]]}])",
       kOpensslRevoked, Outcome::kRevoked},
      {"indirect, listing her under her issuer in PrintableStrings", "indirect", "crlissuer",
       R"("indirect": true, "entries": [{"serial": "indirect",
           "issuer": [["O", "CRL7", "printable"], ["CN", "Root A", "printable"]]}])",
       kOpensslRevoked, Outcome::kRevoked},
      {"indirect, listing her under her issuer's name in another order", "indirect", "crlissuer",
       R"("indirect": true, "entries": [{"serial": "indirect",
           "issuer": [["CN", "Root A", "utf8"], ["O", "CRL7", "utf8"]]}])",
       kOpensslOk, Outcome::kPasses},
      {"indirect, by a certificate of the CRL issuer's name in another order", "indirect",
       "reordered", R"("indirect": true)", kOtherScope, Outcome::kEstablishesNothing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.Python(kCrlMaker, R"({"out": "names.crl", "signer": ")" + c.signer + "\", " + c.crl + "}");
    const CommandResult openssl =
        pki_.Try("openssl verify -crl_check -extended_crl -CAfile roota.pem -untrusted " +
                 c.signer + ".pem -CRLfile names.crl.pem " + c.leaf + ".pem 2>&1");
    EXPECT_NE(openssl.out.find(c.openssl), std::string::npos) << openssl.out;
    const Outcome judged = OpensslOutcome(openssl);
    EXPECT_EQ(judged, c.outcome) << openssl.out;

    const std::string crl = pki_.Read("names.crl");
    const std::string& url = c.leaf == "direct" ? kDirectUrl : kIndirectUrl;
    network_.Serve(url, crl);
    validator_.ClearKnownCertificates();
    validator_.AddKnownCertificate(Load(c.signer));
    validator_.settings().revocation_check = rcAnyCRL;
    const ChainVerdict verdict = Validate(Load(c.leaf));
    EXPECT_EQ(OutcomeOf(verdict), judged) << error_text_.view();

    if (c.leaf == "direct") {
      // The direct check takes the chain that the certificate comes with.
      ByteString text;
      const Status check =
          ValidationHelpers::CheckCrl(Load(c.leaf), {Load("roota")}, &network_, text);
      EXPECT_EQ(check.ok(), judged == Outcome::kPasses) << text.view();
      EXPECT_EQ(text.Contains("The certificate was revoked."), judged == Outcome::kRevoked)
          << text.view();
    }
    network_.TakeDown(url);
    std::printf("  %-68s openssl: %-30s ours: %d/%d\n", c.name, c.openssl.c_str(), verdict.result,
                verdict.details);
  }
}

// The same names in fullwidth forms, which NFKC makes ASCII (RFC 4518 section 2.3): the CRL's
// issuer, the point's cRLIssuer and an entry's certificateIssuer each recognise them, and a
// fullwidth name of another letter is another name. openssl folds ASCII alone and does not
// normalize, so it takes the fullwidth names for others; there the RFC is the bar, and where the
// names differ openssl is the reference.
TEST_F(CrlNames, AreOneInEveryRoleInFullwidthForms) {
  const std::string root_a = R"([["O", "\uFF23\uFF32\uFF2C\uFF17", "utf8"],
                                 ["CN", "\uFF32\uFF4F\uFF4F\uFF54 \uFF21", "utf8"]])";
  const std::string root_b =
      R"([["O", "CRL7", "utf8"], ["CN", "\uFF32\uFF4F\uFF4F\uFF54 \uFF22", "utf8"]])";
  const struct {
    const char* name;
    std::string leaf, signer, crl;
    Outcome outcome;
    bool openssl_agrees;
  } kCases[] = {
      {"root A's CRL, named in fullwidth forms, listing her", "direct", "roota",
       R"("issuer": )" + root_a + R"(, "entries": [{"serial": "direct"}])", Outcome::kRevoked,
       false},
      {"root A's CRL, named for another root in fullwidth forms", "direct", "roota",
       R"("issuer": )" + root_b + R"(, "entries": [{"serial": "direct"}])",
       Outcome::kEstablishesNothing, true},
      {"indirect, its issuer named in fullwidth forms, listing her under root A so", "indirect",
       "crlissuer",
       R"("indirect": true, "issuer": [["O", "CRL7", "utf8"],
           ["CN", "\uFF23\uFF32\uFF2C Issuer", "utf8"]],
           "entries": [{"serial": "indirect", "issuer": )" +
           root_a + "}]",
       Outcome::kRevoked, false},
      {"indirect, listing her under another root in fullwidth forms", "indirect", "crlissuer",
       R"("indirect": true, "entries": [{"serial": "indirect", "issuer": )" + root_b + "}]",
       Outcome::kPasses, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.Python(kCrlMaker, R"({"out": "names.crl", "signer": ")" + c.signer + "\", " + c.crl + "}");
    const CommandResult openssl =
        pki_.Try("openssl verify -crl_check -extended_crl -CAfile roota.pem -untrusted " +
                 c.signer + ".pem -CRLfile names.crl.pem " + c.leaf + ".pem 2>&1");
    const Outcome judged = OpensslOutcome(openssl);
    EXPECT_EQ(judged == c.outcome, c.openssl_agrees) << openssl.out;

    const std::string& url = c.leaf == "direct" ? kDirectUrl : kIndirectUrl;
    network_.Serve(url, pki_.Read("names.crl"));
    validator_.ClearKnownCertificates();
    validator_.AddKnownCertificate(Load(c.signer));
    validator_.settings().revocation_check = rcAnyCRL;
    EXPECT_EQ(OutcomeOf(Validate(Load(c.leaf))), c.outcome) << error_text_.view();
    if (c.leaf == "direct") {
      ByteString text;
      const Status check =
          ValidationHelpers::CheckCrl(Load(c.leaf), {Load("roota")}, &network_, text);
      EXPECT_EQ(text.Contains("The certificate was revoked."), c.outcome == Outcome::kRevoked)
          << check.code() << " " << text.view();
    }
    network_.TakeDown(url);
  }
}

// RFC 4518 defines no preparation of a character assigned after the tables' Unicode (U+31350),
// of private use or a noncharacter. The rest of the value is prepared as ever, so an entry naming
// her CA in another ASCII case or string type lists her, as openssl finds; and as the RFC leaves
// such a match undefined, the listing fails closed: an entry that is her CA's name once those
// characters are left out lists her too, where openssl compares octets and passes her. Each has a
// twin of another letter that lists someone else.
TEST_F(CrlNames, ListFailingClosedOnCharactersWithNoPreparation) {
  const struct {
    const char* name;
    /// Her CA's common name, in UTF-8, and the entry's certificateIssuer common name and type.
    std::string ca, entry, kind;
    Outcome outcome;
    bool openssl_agrees;
  } kCases[] = {
      {"a new character, in capitals", "Root \xF0\xB1\x8D\x90 A", "ROOT \\ud884\\udf50 A", "utf8",
       Outcome::kRevoked, true},
      {"a new character, in a UniversalString", "Root \xF0\xB1\x8D\x90 A", "root \\ud884\\udf50 a",
       "universal", Outcome::kRevoked, true},
      {"a new character, left out", "Root \xF0\xB1\x8D\x90 A", "Root A", "utf8", Outcome::kRevoked,
       false},
      {"a new character, another letter", "Root \xF0\xB1\x8D\x90 A", "Root \\ud884\\udf50 B",
       "universal", Outcome::kPasses, true},
      {"private use, in a BMPString in capitals", "Root \xEE\x80\x80 A", "ROOT \\ue000 A", "bmp",
       Outcome::kRevoked, true},
      {"private use, left out", "Root \xEE\x80\x80 A", "ROOT A", "bmp", Outcome::kRevoked, false},
      {"private use, another letter", "Root \xEE\x80\x80 A", "ROOT \\ue000 B", "bmp",
       Outcome::kPasses, true},
      {"a noncharacter appended", "Root A", "ROOT A\\ufdd0", "utf8", Outcome::kRevoked, false},
      {"a noncharacter, another letter", "Root A", "ROOT B\\ufdd0", "utf8", Outcome::kPasses, true},
  };
  int cases = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++cases);
    const std::string root = "undefined" + id, leaf = "leaf" + id, crl_issuer = "issuer" + id;
    pki_.Issue(root, {KeyKind::kP256, "", kCaExtensions, "/O=CRL7/CN=" + c.ca});
    pki_.Issue(crl_issuer,
               {KeyKind::kP256, root, "keyUsage=critical,cRLSign\n", "/O=CRL7/CN=CRL Issuer"});
    Issue(leaf, root,
          kSignerExtensions + "crlDistributionPoints=dp\n[dp]\nfullname=URI:" + kIndirectUrl +
              "\nCRLissuer=dirName:crl_issuer\n[crl_issuer]\nO=CRL7\nCN=CRL Issuer\n");
    pki_.Python(kCrlMaker, R"({"out": "names.crl", "signer": ")" + crl_issuer +
                               R"(", "indirect": true, "entries": [{"serial": ")" + leaf +
                               R"(", "issuer": [["O", "CRL7", "utf8"], ["CN", ")" + c.entry +
                               R"(", ")" + c.kind + "\"]]}]}");
    const CommandResult openssl =
        pki_.Try("openssl verify -crl_check -extended_crl -CAfile " + root + ".pem -untrusted " +
                 crl_issuer + ".pem -CRLfile names.crl.pem " + leaf + ".pem 2>&1");
    const Outcome judged = OpensslOutcome(openssl);
    EXPECT_EQ(judged == c.outcome, c.openssl_agrees) << openssl.out;
    if (!c.openssl_agrees) {
      EXPECT_EQ(judged, Outcome::kPasses) << openssl.out;
    }

    network_.Serve(kIndirectUrl, pki_.Read("names.crl"));
    validator_.AddTrustedCertificate(Load(root));
    validator_.ClearKnownCertificates();
    validator_.AddKnownCertificate(Load(crl_issuer));
    validator_.settings().revocation_check = rcAnyCRL;
    EXPECT_EQ(OutcomeOf(Validate(Load(leaf))), c.outcome) << error_text_.view();
    network_.TakeDown(kIndirectUrl);
  }
}

}  // namespace
}  // namespace vellumark::test
