#include <ctime>

#include "certs/chain_helper.h"
#include "fixture.h"
#include "support/costly_candidates.h"
#include "support/name_rule_cases.h"
#include "support/peak_memory.h"

namespace vellumark::test {
namespace {

constexpr ChainVerdict kViolated = {cvrInvalid, 8};

/// One certificate of a case: issued by an earlier one, or by the trusted root. `patch`, two hex
/// texts, replaces bytes of the signed part before the issuer signs it again, to make what openssl
/// will not write, such as a repeated extension.
struct Link {
  std::string name, issuer, extensions, subject = "", patch = "";
};

// Replaces bytes in the TBSCertificate and signs it again with the issuer's P-256 key.
constexpr std::string_view kResign = R"(
import base64, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
name, issuer, old, new = sys.stdin.read().split()
cert = x509.load_pem_x509_certificate(open(name + ".pem", "rb").read())
tbs = cert.tbs_certificate_bytes.replace(bytes.fromhex(old), bytes.fromhex(new))
key = serialization.load_pem_private_key(open(issuer + ".key", "rb").read(), None)
signature = key.sign(tbs, ec.ECDSA(hashes.SHA256()))
def tlv(tag, body):
    n = len(body)
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + (bytes([n]) if n < 128 else bytes([0x80 | len(size)]) + size) + body
ecdsa_with_sha256 = tlv(0x30, tlv(0x06, bytes.fromhex("2a8648ce3d040302")))
der = tlv(0x30, tbs + ecdsa_with_sha256 + tlv(0x03, b"\0" + signature))
text = base64.encodebytes(der).decode()
open(name + ".pem", "w").write("-----BEGIN CERTIFICATE-----\n" + text + "-----END CERTIFICATE-----\n")
)";

/// A trusted root and chains below it, judged without revocation checks.
class Path : public ValidatorTest {
 protected:
  Path() {
    pki_.IssueCa("root");
    validator_.AddTrustedCertificate(Load("root"));
    validator_.settings().validation_policy = vpFullNoRevocation;
  }

  /// Issues the links in order and validates the last, with the others as known certificates.
  /// `openssl` receives what `openssl verify` says of the same chain.
  ChainVerdict Judge(const std::vector<Link>& links, bool* openssl = nullptr) {
    validator_.ClearKnownCertificates();
    std::string bundle;
    for (const Link& link : links) {
      Issue(link.name, link.issuer, link.extensions, link.subject);
      if (!link.patch.empty())
        pki_.Python(kResign, link.name + " " + link.issuer + " " + link.patch);
    }
    for (size_t i = 0; i + 1 < links.size(); ++i) {
      validator_.AddKnownCertificate(Load(links[i].name));
      bundle += pki_.Read(links[i].name + ".pem");
    }
    pki_.Write("untrusted.pem", bundle);
    const std::string& leaf = links.back().name;
    if (openssl) {
      *openssl =
          pki_.Try("openssl verify -CAfile root.pem " +
                   (bundle.empty() ? std::string() : "-untrusted untrusted.pem ") + leaf + ".pem")
              .exit_code == 0;
    }
    return Validate(Load(leaf));
  }

  /// A chain of a CA with these constraints and a leaf with these names.
  ChainVerdict JudgeNames(const std::string& constraints, const std::string& leaf_extensions,
                          const std::string& subject, bool* openssl) {
    const std::string id = std::to_string(++cases_);
    return Judge({{"nc" + id, "root", kCaExtensions + "nameConstraints=critical," + constraints},
                  {"leaf" + id, "nc" + id, kSignerExtensions + leaf_extensions, subject}},
                 openssl);
  }

  int cases_ = 0;
};

TEST_F(Path, KeepsNamesWithinTheSubtreesOfTheirIssuers) {
  const std::string dns = "permitted;DNS:example.com";
  const std::string directory = "permitted;dirName:allowed\n[allowed]\nO=Good Org\n";
  const struct {
    const char* name;
    std::string constraints, leaf_extensions, subject;
    ChainVerdict verdict;
    bool openssl_agrees = true;
  } kCases[] = {
      {"host below", dns, "subjectAltName=DNS:www.example.com", "", kValid},
      {"host itself", dns, "subjectAltName=DNS:EXAMPLE.com", "", kValid},
      {"other host", dns, "subjectAltName=DNS:www.example.org", "", kViolated},
      {"not at a label", dns, "subjectAltName=DNS:badexample.com", "", kViolated},
      {"one name of two outside", dns, "subjectAltName=DNS:a.example.com,DNS:b.example.net", "",
       kViolated},
      {"excluded host", "excluded;DNS:bad.example.com", "subjectAltName=DNS:x.bad.example.com", "",
       kViolated},
      {"beside the excluded", "excluded;DNS:bad.example.com", "subjectAltName=DNS:good.example.com",
       "", kValid},
      {"mailbox at the host", "permitted;email:example.com", "subjectAltName=email:a@example.com",
       "", kValid},
      {"mailbox elsewhere", "permitted;email:example.com", "subjectAltName=email:a@evil.com", "",
       kViolated},
      {"mailbox below the domain", "permitted;email:.example.com",
       "subjectAltName=email:a@mail.example.com", "", kValid},
      {"mailbox in the subject", "permitted;email:example.com", "", "/CN=a/emailAddress=a@evil.com",
       kViolated},
      {"mailbox in the subject, inside", "permitted;email:example.com", "",
       "/CN=a/emailAddress=a@example.com", kValid},
      {"address in the network", "permitted;IP:10.0.0.0/255.0.0.0", "subjectAltName=IP:10.1.2.3",
       "", kValid},
      {"address outside", "permitted;IP:10.0.0.0/255.0.0.0", "subjectAltName=IP:192.168.0.1", "",
       kViolated},
      {"excluded IPv6 network",
       "excluded;IP:2001:db8::/ffff:ffff::", "subjectAltName=IP:2001:db8::1", "", kViolated},
      {"directory name inside", directory, "", "/O=Good Org/CN=a", kValid},
      {"directory name outside", directory, "", "/O=Evil Org/CN=a", kViolated},
      {"directory name inside, in another case and spacing", directory, "", "/O=good  ORG /CN=a",
       kValid},
      {"excluded directory name, in another case", "excluded;dirName:bad\n[bad]\nO=Evil Org\n", "",
       "/O=EVIL org/CN=a", kViolated},
      {"URI host inside", "permitted;URI:.example.com",
       "subjectAltName=URI:http://www.example.com/a", "", kValid},
      {"URI host outside", "permitted;URI:.example.com", "subjectAltName=URI:http://www.evil.com/",
       "", kViolated},
      // RFC 5280 section 4.2.1.10 binds only the forms that the certificate has.
      {"a form left unchecked", "permitted;otherName:1.2.3.4;UTF8:name",
       "subjectAltName=DNS:www.example.com", "", kValid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(JudgeNames(c.constraints, c.leaf_extensions, c.subject, &openssl), c.verdict)
        << error_text_.view();
    // openssl lets a constraint of a form it cannot check pass when no name has that form.
    if (c.openssl_agrees) {
      EXPECT_EQ(openssl, c.verdict == kValid);
    }
  }
}

/// An element of fewer than 128 content octets.
std::string Tlv(int tag, const std::string& content) {
  return std::string{static_cast<char>(tag), static_cast<char>(content.size())} + content;
}

/// The name constraints, in openssl's configuration syntax, of one excluded subtree "O=value"
/// whose value is a UTF8String. openssl's configuration reads the values of a directory name
/// section as Latin-1, so the constraint is given as its DER.
std::string ExcludedOrganization(const std::string& utf8) {
  const std::string name =
      Tlv(0x30, Tlv(0x31, Tlv(0x30, Tlv(0x06, "\x55\x04\x0A") + Tlv(0x0C, utf8))));
  return "DER:" + ToHex(Tlv(0x30, Tlv(0xA1, Tlv(0x30, Tlv(0xA4, name)))));
}

// RFC 5280 section 7.1 compares names after the preparation of RFC 4518, which folds case in full
// and normalizes to NFKC: an excluded subtree catches every writing of its name, and only of it.
// openssl folds ASCII alone and does not normalize, so it lets the other writings through; there
// the RFC is the bar. Where both names differ, openssl is the reference.
TEST_F(Path, ExcludedSubtreesCatchEveryWritingOfTheirName) {
  const struct {
    const char* name;
    std::string excluded, subject;
    bool caught;
  } kCases[] = {
      {"as written", "B\xC3\xB6se AG", "/O=B\xC3\xB6se AG/CN=a", true},
      {"NFD", "B\xC3\xB6se AG", "/O=Bo\xCC\x88se AG/CN=a", true},
      {"NFD of another letter", "B\xC3\xB6se AG", "/O=Bu\xCC\x88se AG/CN=a", false},
      {"fullwidth", "Evil Org",
       "/O=\xEF\xBC\xA5\xEF\xBD\x96\xEF\xBD\x89\xEF\xBD\x8C \xEF\xBC\xAF"
       "\xEF\xBD\x92\xEF\xBD\x87/CN=a",
       true},
      {"fullwidth, another word", "Evil Org",
       "/O=\xEF\xBC\xA5\xEF\xBD\x96\xEF\xBD\x85\xEF\xBD\x8E"
       " Org/CN=a",
       false},
      {"a ligature", "Effect Org",
       "/O=E\xEF\xAC\x80"
       "ect Org/CN=a",
       true},
      {"another ligature", "Effect Org",
       "/O=E\xEF\xAC\x81"
       "ect Org/CN=a",
       false},
      {"Latin Extended-B in the other case", "\xC8\x99tefan srl", "/O=\xC8\x98TEFAN SRL/CN=a",
       true},
      {"S with cedilla for S with comma below", "\xC8\x99tefan srl", "/O=\xC5\x9ETEFAN SRL/CN=a",
       false},
      {"Vietnamese in the other case", "\xC6\xB0u Co", "/O=\xC6\xAFU CO/CN=a", true},
      {"Vietnamese, u without its horn", "\xC6\xB0u Co", "/O=UU CO/CN=a", false},
      {"Cyrillic past U+04BF in the other case", "\xD3\x91 Org", "/O=\xD3\x90 ORG/CN=a", true},
      {"Cyrillic, a with diaeresis for a with breve", "\xD3\x91 Org", "/O=\xD3\x92 ORG/CN=a",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(JudgeNames(ExcludedOrganization(c.excluded), "", c.subject, &openssl),
              c.caught ? kViolated : kValid)
        << error_text_.view();
    EXPECT_EQ(openssl, !c.caught || c.subject != "/O=" + c.excluded + "/CN=a");
  }
}

// A certificate whose issuer field writes its CA's name in a canonical equivalent (U+0340 for
// U+0300, which NFKC makes one) chains to that CA, as the same writing does in a subtree or a CRL
// entry; a mark that differs names another CA. openssl compares the octets of the name, folding
// ASCII alone, so it finds no issuer for the equivalent; there the RFC is the bar.
TEST_F(Path, ChainsToAnIssuerNamedInACanonicalEquivalent) {
  const struct {
    const char* name;
    std::string patch;
    ChainVerdict verdict;
  } kCases[] = {
      {"U+0340 for U+0300", "41cc80 41cd80", kValid},
      {"U+0301 for U+0300", "41cc80 41cc81", {cvrValidButUntrusted, 4}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++cases_);
    bool openssl = true;
    const ChainVerdict verdict =
        Judge({{"grave" + id, "root", kCaExtensions, "/CN=Wurzel A\xCC\x80"},
               {"leaf" + id, "grave" + id, kSignerExtensions, "/CN=leaf", c.patch}},
              &openssl);
    EXPECT_EQ(verdict, c.verdict) << error_text_.view();
    EXPECT_FALSE(openssl);
  }
}

/// The name constraints of one subtree "O=value" of this string type and content.
std::string OrganizationSubtree(const char* which, int tag, const std::string& content) {
  const std::string name =
      Tlv(0x30, Tlv(0x31, Tlv(0x30, Tlv(0x06, "\x55\x04\x0A") + Tlv(tag, content))));
  const int subtrees = std::string_view(which) == "excluded" ? 0xA1 : 0xA0;
  return "DER:" + ToHex(Tlv(0x30, Tlv(subtrees, Tlv(0x30, Tlv(0xA4, name)))));
}

/// UTF-32BE, as a UniversalString holds it.
std::string Utf32(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(c >> shift));
  }
  return out;
}

// RFC 4518 defines no preparation of a character assigned after the tables' Unicode (U+31350, of
// Unicode 15.0), of private use or a noncharacter, and leaves the match of a value holding one
// undefined. Every other character is prepared as ever, so case and string type still count; an
// excluded subtree also catches a name that is its own once those characters are left out, and a
// permitted one takes only its own: either way the answer fails closed. openssl folds ASCII and
// compares the rest as UTF-8, so it agrees wherever the names differ only in ASCII case or string
// type; for a character added or left out it compares octets, and there the RFC's caution is the
// bar.
TEST_F(Path, SubtreesFailClosedOnCharactersWithNoPreparation) {
  const std::string new_han = "\xF0\xB1\x8D\x90", other_han = "\xF0\xB1\x8D\x91";
  const struct {
    const char* name;
    std::string constraints, subject;
    bool accepted, openssl_agrees = true;
  } kCases[] = {
      {"excluded, a new character, in capitals",
       OrganizationSubtree("excluded", 0x0C, "Evil " + new_han + " Org"),
       "/O=EVIL " + new_han + " ORG/CN=a", false},
      {"excluded as a UniversalString, in capitals",
       OrganizationSubtree("excluded", 0x1C, Utf32(U"Evil \U00031350 Org")),
       "/O=EVIL " + new_han + " ORG/CN=a", false},
      {"excluded, a new character, another word",
       OrganizationSubtree("excluded", 0x0C, "Evil " + new_han + " Org"),
       "/O=EVIL " + new_han + " ORGS/CN=a", true},
      {"excluded, another new character", OrganizationSubtree("excluded", 0x0C, "Evil Org"),
       "/O=Evil Org " + other_han + "/CN=a", false, false},
      {"excluded, U+2065 appended", OrganizationSubtree("excluded", 0x0C, "Evil Org"),
       "/O=Evil Org\xE2\x81\xA5/CN=a", false, false},
      {"excluded, private use appended", OrganizationSubtree("excluded", 0x0C, "Evil Org"),
       "/O=Evil Org\xEE\x80\x80/CN=a", false, false},
      {"excluded, a noncharacter appended", OrganizationSubtree("excluded", 0x0C, "Evil Org"),
       "/O=EVIL ORG\xEF\xB7\x90/CN=a", false, false},
      {"excluded, private use in another word", OrganizationSubtree("excluded", 0x0C, "Evil Org"),
       "/O=Evil Orb\xEE\x80\x80/CN=a", true},
      {"excluded as a BMPString with private use, in capitals",
       OrganizationSubtree("excluded", 0x1E, std::string("\0R\0o\0o\0t\0 \xE0\x00\0 \0A", 16)),
       "/O=ROOT \xEE\x80\x80 A/CN=a", false},
      {"permitted, a new character, in capitals",
       OrganizationSubtree("permitted", 0x0C, "Good " + new_han + " Org"),
       "/O=GOOD " + new_han + " ORG/CN=a", true},
      {"permitted, private use added", OrganizationSubtree("permitted", 0x0C, "Good Org"),
       "/O=Good Org\xEE\x80\x80/CN=a", false},
      {"permitted, a new character for another",
       OrganizationSubtree("permitted", 0x0C, "Good " + new_han + " Org"),
       "/O=Good " + other_han + " Org/CN=a", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(JudgeNames(c.constraints, "", c.subject, &openssl), c.accepted ? kValid : kViolated)
        << error_text_.view();
    EXPECT_EQ(openssl, c.openssl_agrees ? c.accepted : !c.accepted);
  }
}

// Chaining takes only equal names: an issuer field naming a CA with a character that has no
// preparation chains in another ASCII case, and not with another such character, as openssl
// judges.
TEST_F(Path, ChainsOnlyToEqualNamesWithCharactersWithNoPreparation) {
  const struct {
    const char* name;
    std::string ca, patch;
    ChainVerdict verdict;
  } kCases[] = {
      {"a new character, in capitals", "/CN=Root \xF0\xB1\x8D\x90 A", "526f6f74 524f4f54", kValid},
      {"another new character",
       "/CN=Root \xF0\xB1\x8D\x90 A",
       "f0b18d90 f0b18d91",
       {cvrValidButUntrusted, 4}},
      {"private use, in capitals", "/CN=Root \xEE\x80\x80 A", "526f6f74 524f4f54", kValid},
      {"another private use character",
       "/CN=Root \xEE\x80\x80 A",
       "ee8080 ee8081",
       {cvrValidButUntrusted, 4}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++cases_);
    bool openssl = false;
    const ChainVerdict verdict =
        Judge({{"undefined" + id, "root", kCaExtensions, c.ca},
               {"leaf" + id, "undefined" + id, kSignerExtensions, "/CN=leaf", c.patch}},
              &openssl);
    EXPECT_EQ(verdict, c.verdict) << error_text_.view();
    EXPECT_EQ(openssl, c.verdict == kValid);
  }
}

TEST_F(Path, HoldsWildcardsAndMalformedNamesToTheSubtrees) {
  for (const NameRuleCase& c : NameRuleCases()) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++cases_);
    const ChainVerdict verdict =
        Judge({{"nc" + id, "root", kCaExtensions + "nameConstraints=critical," + c.constraints},
               {"leaf" + id, "nc" + id, kSignerExtensions + "subjectAltName=" + c.alt_names}});
    EXPECT_EQ(verdict, c.accepted ? kValid : kViolated) << error_text_.view();
    const bool openssl = pki_.Try(
                                 "openssl verify -x509_strict -CAfile root.pem -untrusted "
                                 "untrusted.pem leaf" +
                                 id + ".pem")
                             .exit_code == 0;
    EXPECT_EQ(openssl, c.openssl_differs ? !c.accepted : c.accepted);
    PrintNameRuleVerdicts("validator", c, verdict == kValid, openssl);
  }
}

TEST_F(Path, BoundsTheWorkThatCostlyCandidatesAsk) {
  // The leaf names "costly" as its issuer, whose one real certificate is not offered.
  Issue("costly", "root", kCaExtensions);
  Issue("leaf", "costly", kSignerExtensions);
  pki_.Python(kCostlyCandidates, "root");
  ObjectArray<Certificate> candidates;
  ASSERT_OK(CertChainHelper::LoadPemCertificates(pki_.Read("candidates.pem"), candidates));
  ASSERT_EQ(candidates.size(), 50u);
  for (Certificate& candidate : candidates) validator_.AddKnownCertificate(candidate);
  const Certificate leaf = Load("leaf");

  const PeakGrowth growth;
  double start = CpuSeconds();
  const ChainVerdict verdict = Validate(leaf);
  const double validator_seconds = CpuSeconds() - start;
  EXPECT_EQ(verdict, (ChainVerdict{cvrInvalid, 64}));
  EXPECT_CONTAINS(error_text_, PathBuilder::kExhaustedText);

  // The chain of a TLS peer, as the handshake builds it in either role.
  ByteString bundle(pki_.Read("candidates.pem"));
  Certificate peer = leaf;
  const CertificatePurpose purpose = {certificate_purpose::kClientAuth,
                                      key_usage::kDigitalSignature};
  StringArray findings;
  ObjectArray<Certificate> chain;
  int status = 0;
  start = CpuSeconds();
  ASSERT_OK(peer.GetChain({.ca_store = bundle,
                           .trusted_file_stores = pki_.Path("root.pem"),
                           .purpose = &purpose,
                           .findings = &findings},
                          chain, status));
  const double tls_seconds = CpuSeconds() - start;
  EXPECT_TRUE(status & chain_status::kUntrusted);
  EXPECT_GE(findings.Find(PathBuilder::kExhaustedText), 0);

  std::printf(
      "  fifty 16,384-bit candidates: validator %.2f s of CPU, TLS peer chain %.2f s, "
      "peak growth %lld KB\n",
      validator_seconds, tls_seconds, static_cast<long long>(growth.bytes() >> 10));
  EXPECT_LT(validator_seconds, 2.0 * kSanitizerSlowdown);
  EXPECT_LT(tls_seconds, 2.0 * kSanitizerSlowdown);
  ExpectHostileGrowthBounded(growth);

  // Within the budget such keys are still tried: eight of them before the real issuer.
  validator_.ClearKnownCertificates();
  for (size_t i = 0; i < 8; ++i) validator_.AddKnownCertificate(candidates[i]);
  validator_.AddKnownCertificate(Load("costly"));
  EXPECT_EQ(Validate(leaf), kValid) << error_text_.view();
}

TEST_F(Path, NarrowsConstraintsDownThePath) {
  const std::string ca = kCaExtensions + "nameConstraints=critical,";
  for (const char* host : {"www.example.com", "www.example.org"}) {
    SCOPED_TRACE(host);
    bool openssl = true;
    EXPECT_EQ(Judge({{"outer", "root", ca + "permitted;DNS:example.com"},
                     {"inner", "outer", ca + "permitted;DNS:example.org"},
                     {"leaf", "inner", kSignerExtensions + "subjectAltName=DNS:" + host}},
                    &openssl),
              kViolated);
    EXPECT_FALSE(openssl);
  }
}

TEST_F(Path, RefusesConstraintsThatCannotBeRead) {
  const struct {
    const char* name;
    std::string value;
  } kCases[] = {
      {"empty", "DER:3000"},
      {"an address without a mask", "DER:300aa008300687040a000001"},
      {"a maximum", "DER:3014a0123010820b6578616d706c652e636f6d8101ff"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge({{"bad", "root", kCaExtensions + "2.5.29.30=critical," + c.value},
                     {"leaf", "bad", kSignerExtensions}}),
              kViolated);
  }
}

TEST_F(Path, BoundsTheWorkOfNameConstraints) {
  std::string constraints, names = "subjectAltName=";
  for (int i = 0; i < 600; ++i) {
    constraints +=
        (i ? ",permitted;DNS:host" : "permitted;DNS:host") + std::to_string(i) + ".example";
    names += (i ? ",DNS:host" : "DNS:host") + std::to_string(i) + ".example";
  }
  EXPECT_EQ(JudgeNames(constraints, names, "", nullptr), kViolated);
  EXPECT_CONTAINS(error_text_, "policy violated");
  EXPECT_EQ(JudgeNames(constraints, "subjectAltName=DNS:host599.example", "", nullptr), kValid);
}

TEST_F(Path, LimitsThePathLengthButNotForSelfIssuedLinks) {
  const std::string ca = kCaExtensions + "basicConstraints=critical,CA:TRUE,pathlen:";
  const struct {
    const char* name;
    std::vector<Link> links;
    ChainVerdict verdict;
  } kCases[] = {
      {"pathlen 0 issues a leaf",
       {{"p0", "root", ca + "0"}, {"leaf", "p0", kSignerExtensions}},
       kValid},
      {"pathlen 0 issues a CA",
       {{"p0", "root", ca + "0"}, {"sub", "p0", kCaExtensions}, {"leaf", "sub", kSignerExtensions}},
       kViolated},
      {"pathlen 1 issues a CA",
       {{"p1", "root", ca + "1"}, {"sub", "p1", kCaExtensions}, {"leaf", "sub", kSignerExtensions}},
       kValid},
      {"pathlen 1 and two CAs below",
       {{"p1", "root", ca + "1"},
        {"sub", "p1", kCaExtensions},
        {"subsub", "sub", kCaExtensions},
        {"leaf", "subsub", kSignerExtensions}},
       kViolated},
      {"pathlen 0 and a new key of its own",
       {{"p0", "root", ca + "0"},
        {"p0new", "p0", kCaExtensions, "/CN=p0"},
        {"leaf", "p0new", kSignerExtensions}},
       kValid},
      {"pathlen 1, a new key and a CA",
       {{"p1", "root", ca + "1"},
        {"p1new", "p1", kCaExtensions, "/CN=p1"},
        {"sub", "p1new", kCaExtensions},
        {"leaf", "sub", kSignerExtensions}},
       kValid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(Judge(c.links, &openssl), c.verdict) << error_text_.view();
    EXPECT_EQ(openssl, c.verdict == kValid);
  }
}

TEST_F(Path, RefusesExtensionsThatItCannotProcessOrRead) {
  const std::string unknown = "1.2.3.4=critical,ASN1:NULL\n";
  // 2.5.29.99 becomes subjectAltName, so that the certificate has two.
  const std::string twice =
      "subjectAltName=DNS:a.example\n2.5.29.99=DER:300b8209622e6578616d706c65\n";
  const std::string patch = "0603551d63 0603551d11";
  const struct {
    const char* name;
    std::vector<Link> links;
    ChainVerdict verdict;
    bool openssl_agrees = true;
  } kCases[] = {
      {"unknown critical in the leaf",
       {{"ca", "root", kCaExtensions}, {"leaf", "ca", kSignerExtensions + unknown}},
       kViolated},
      {"unknown critical in the CA",
       {{"ca", "root", kCaExtensions + unknown}, {"leaf", "ca", kSignerExtensions}},
       kViolated},
      {"unknown but not critical",
       {{"ca", "root", kCaExtensions + "1.2.3.4=ASN1:NULL"}, {"leaf", "ca", kSignerExtensions}},
       kValid},
      {"two alternative names in the leaf",
       {{"ca", "root", kCaExtensions}, {"leaf", "ca", kSignerExtensions + twice, "", patch}},
       kViolated},
      {"two alternative names in the CA",
       {{"ca", "root", kCaExtensions + twice, "", patch}, {"leaf", "ca", kSignerExtensions}},
       kViolated},
      {"alternative names that are no GeneralNames",
       {{"ca", "root", kCaExtensions}, {"leaf", "ca", kSignerExtensions + "2.5.29.17=DER:0401ff"}},
       kViolated,
       false},
      {"an access description that is no sequence",
       {{"ca", "root", kCaExtensions + "1.3.6.1.5.5.7.1.1=DER:3003020101"},
        {"leaf", "ca", kSignerExtensions}},
       kViolated,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(Judge(c.links, &openssl), c.verdict) << error_text_.view();
    if (c.openssl_agrees) {
      EXPECT_EQ(openssl, c.verdict == kValid);
    }
  }
}

// A trust anchor brings its name constraints and critical extensions along (RFC 5280 section
// 6.1.1 (d), RFC 5937), and a malformed one is refused.
TEST_F(Path, HoldsPathsToTheConstraintsOfTheirAnchor) {
  const std::string twice =
      "subjectAltName=DNS:a.example\n2.5.29.99=DER:300b8209622e6578616d706c65\n";
  const std::string constrained = "nameConstraints=critical,permitted;DNS:example.com\n";
  const struct {
    const char* name;
    std::string anchor_extensions, patch, leaf_names;
    ChainVerdict verdict;
  } kCases[] = {
      {"unknown critical extension", "1.2.3.4=critical,ASN1:NULL\n", "", "", kViolated},
      {"unknown extension, not critical", "1.2.3.4=ASN1:NULL\n", "", "", kValid},
      {"repeated extension", twice, "0603551d63 0603551d11", "", kViolated},
      {"name inside its constraints", constrained, "", "subjectAltName=DNS:www.example.com",
       kValid},
      {"name outside its constraints", constrained, "", "subjectAltName=DNS:www.example.org",
       kViolated},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++cases_);
    pki_.Issue("anchor" + id, {KeyKind::kP256, "", kCaExtensions + c.anchor_extensions});
    if (!c.patch.empty()) pki_.Python(kResign, "anchor" + id + " anchor" + id + " " + c.patch);
    Issue("ca" + id, "anchor" + id, kCaExtensions);
    Issue("leaf" + id, "ca" + id, kSignerExtensions + c.leaf_names);
    validator_.ClearKnownCertificates();
    validator_.AddKnownCertificate(Load("ca" + id));
    validator_.AddTrustedCertificate(Load("anchor" + id));
    EXPECT_EQ(Validate(Load("leaf" + id)), c.verdict) << error_text_.view();
    const bool openssl = pki_.Try("openssl verify -x509_strict -CAfile anchor" + id +
                                  ".pem -untrusted ca" + id + ".pem leaf" + id + ".pem")
                             .exit_code == 0;
    EXPECT_EQ(openssl, c.verdict == kValid);
  }
}

TEST_F(Path, AsksKeyUsagesOnlyWhereThereAreAny) {
  const std::string ca_without_usage = "basicConstraints=critical,CA:TRUE\n";
  const struct {
    const char* name;
    std::vector<Link> links;
    ChainVerdict verdict;
  } kCases[] = {
      {"signer that may only encipher",
       {{"leaf", "root", "basicConstraints=CA:FALSE\nkeyUsage=keyEncipherment\n"}},
       kViolated},
      {"signer with nonRepudiation alone", {{"leaf", "root", "keyUsage=nonRepudiation\n"}}, kValid},
      {"signer without key usage", {{"leaf", "root", "basicConstraints=CA:FALSE\n"}}, kValid},
      {"time-stamp authority", {{"leaf", "root", kTsaExtensions}}, kValid},
      {"time-stamp authority that may only encipher",
       {{"leaf", "root", "keyUsage=keyEncipherment\nextendedKeyUsage=critical,timeStamping\n"}},
       kViolated},
      {"CA without key usage",
       {{"ca", "root", ca_without_usage}, {"leaf", "ca", kSignerExtensions}},
       kValid},
      {"CA that may only sign CRLs",
       {{"ca", "root", "basicConstraints=critical,CA:TRUE\nkeyUsage=cRLSign\n"},
        {"leaf", "ca", kSignerExtensions}},
       kViolated},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c.links), c.verdict) << error_text_.view();
  }

  Issue("bare", "", ca_without_usage);
  Issue("leaf", "bare", kSignerExtensions);
  validator_.AddTrustedCertificate(Load("bare"));
  validator_.settings().full_chain_validation = true;
  EXPECT_EQ(Validate(Load("leaf")), kValid);
}

TEST_F(Path, TakesASelfIssuedCertificateAsALink) {
  // The CA's new key, certified with its old one, which the root certified.
  bool openssl = false;
  EXPECT_EQ(Judge({{"ca", "root", kCaExtensions},
                   {"ca-new", "ca", kCaExtensions, "/CN=ca"},
                   {"leaf", "ca-new", kSignerExtensions}},
                  &openssl),
            kValid);
  EXPECT_TRUE(openssl);
  EXPECT_EQ(validator_.last_chain().size(), 4u);
}

TEST_F(Path, BacksUpFromIssuersThatLeadNowhere) {
  // Four certificates of one name and key: one from a CA that is not at hand, one expired, one
  // from an untrusted root, and the one that the trusted root issued.
  pki_.IssueCa("stranger");
  pki_.IssueCa("other-root");
  pki_.MakeKey("ca", KeyKind::kP256);
  pki_.Write("ca.ext", kCaExtensions);
  const auto certify = [&](const std::string& name, const std::string& issuer,
                           const std::string& days) {
    pki_.Run("openssl req -new -key ca.key -subj /CN=ca | openssl x509 -req -days " + days +
             " -CA " + issuer + ".pem -CAkey " + issuer + ".key -extfile ca.ext -out " + name +
             ".pem");
  };
  certify("from-stranger", "stranger", "3650");
  certify("expired", "root", "1");
  certify("from-other-root", "other-root", "3650");
  certify("from-root", "root", "3650");
  pki_.Run("cp ca.key from-root.key");
  Issue("leaf", "from-root", kSignerExtensions);
  validator_.ClearKnownCertificates();
  validator_.AddKnownCertificates({Load("from-stranger"), Load("expired"), Load("from-other-root"),
                                   Load("other-root"), Load("from-root")});

  const DateTime later = InDays(3);
  EXPECT_EQ(Validate(Load("leaf"), later), kValid) << error_text_.view();
  ASSERT_EQ(validator_.last_chain().size(), 3u);
  EXPECT_EQ(validator_.last_chain()[1].GetDer(), Load("from-root").GetDer());

  // Without it, the best failure: the path to the trusted root with its expired link.
  validator_.ClearKnownCertificates();
  validator_.AddKnownCertificates(
      {Load("from-stranger"), Load("from-other-root"), Load("other-root"), Load("expired")});
  EXPECT_EQ(Validate(Load("leaf"), later), (ChainVerdict{cvrInvalid, 2}));
}

// Valid under RFC 5280, and refused at one time.
TEST_F(Path, AcceptsWhatTheProfileAllows) {
  const std::string ca = kCaExtensions + "basicConstraints=critical,CA:TRUE,pathlen:0\n";
  const struct {
    const char* name;
    std::vector<Link> links;
  } kCases[] = {
      // 6.1.4 (l) counts certificates below a CA; a leaf's own pathLenConstraint counts for
      // nothing.
      {"pathlen in the leaf",
       {{"ca", "root", kCaExtensions},
        {"leaf", "ca",
         "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=digitalSignature\n"}}},
      {"CA as the end entity",
       {{"ca", "root", kCaExtensions + "keyUsage=digitalSignature,keyCertSign\n"}}},
      {"CA as the end entity below pathlen 0",
       {{"p0", "root", ca},
        {"sub", "p0", kCaExtensions + "keyUsage=digitalSignature,keyCertSign\n"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool openssl = false;
    EXPECT_EQ(Judge(c.links, &openssl), kValid) << error_text_.view();
    EXPECT_TRUE(openssl);
  }
}

TEST_F(Path, TakesIssuersInAnyOrder) {
  Issue("ca", "root", kCaExtensions);
  Issue("leaf", "ca", kSignerExtensions);
  validator_.ClearKnownCertificates();
  validator_.AddKnownCertificates({Load("root"), Load("ca")});
  EXPECT_EQ(Validate(Load("leaf")), kValid) << error_text_.view();
}

}  // namespace
}  // namespace vellumark::test
