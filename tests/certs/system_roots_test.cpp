/*
 * Checks a pool of root certificates: which of them a given certificate could chain through, which
 * it holds, and how a filtered copy is made. The fixture issues small hierarchies, fills the pool
 * from a single PEM bundle and parses further certificates from DER to ask about. Results are
 * compared as lists, so their order counts.
 */
#include "certs/system_roots.h"

#include <gtest/gtest.h>

#include "support/certificates.h"

namespace vellumark::test {
namespace {

/// A bundle of an unrelated root, a CA under a root, that root, a root whose name differs from
/// another CA's only in case, and a key; leaves outside the bundle.
class SystemRootsLookup : public testing::Test {
 protected:
  SystemRootsLookup() {
    // Issuers come before what they sign. upper is kept out of the bundle, so the tests can ask
    // for a name that matches lower in all but case.
    pki_.IssueCa("other");
    pki_.IssueCa("top");
    pki_.IssueCa("middle", "top");
    pki_.Issue("leaf", {.key = KeyKind::kP256, .issuer = "middle"});
    pki_.Issue("lower",
               {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = "/CN=Case"});
    pki_.Issue("upper",
               {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = "/CN=CASE"});
    pki_.Issue("cased", {.key = KeyKind::kP256, .issuer = "upper"});
    roots_.AddPem(pki_.Run("cat other.pem middle.pem top.pem lower.pem other.key"));
  }

  X509Certificate Parsed(const std::string& name) const {
    X509Certificate certificate;
    EXPECT_OK(X509Codec::ParseCertificate(pki_.Der(name), certificate));
    return certificate;
  }

  std::vector<std::string> SubjectsReachedFrom(const SystemRoots& roots, const std::string& name) {
    const X509Certificate certificate = Parsed(name);
    std::vector<std::string> subjects;
    for (const X509Certificate* root : roots.Reachable({&certificate})) {
      subjects.emplace_back(root->tbs.subject_text);
    }
    return subjects;
  }

  Pki pki_;
  SystemRoots roots_;
};

TEST_F(SystemRootsLookup, ReachEveryRootThatAPathCouldPassThroughInTheBundlesOrder) {
  // The bundle has five PEM blocks, but the key at its end is not counted.
  EXPECT_EQ(roots_.size(), 4u);
  const struct {
    std::string from;
    // A certificate that is in the pool reaches itself. cased names CN=CASE as its issuer and
    // still arrives at CN=Case, as names are compared without regard to case.
    std::vector<std::string> subjects;
  } kCases[] = {
      {"leaf", {"CN=middle", "CN=top"}},
      {"middle", {"CN=middle", "CN=top"}},
      {"top", {"CN=top"}},
      {"cased", {"CN=Case"}},
      {"upper", {"CN=Case"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(SubjectsReachedFrom(roots_, c.from), c.subjects);
  }
}

// A matching name is not enough here: upper and lower agree in all but case, yet only lower was
// added.
TEST_F(SystemRootsLookup, HoldACertificateOnlyByteForByte) {
  EXPECT_TRUE(roots_.Contains(Parsed("top")));
  EXPECT_TRUE(roots_.Contains(Parsed("lower")));
  EXPECT_FALSE(roots_.Contains(Parsed("upper")));
  EXPECT_FALSE(roots_.Contains(Parsed("leaf")));
}

TEST_F(SystemRootsLookup, LeaveOutWhatTheFilterPicks) {
  const std::string top = pki_.Der("top");
  // The filter returns true for what is to be left out. The result is a new pool, and the last
  // check shows that roots_ still has top.
  const std::unique_ptr<SystemRoots> kept =
      roots_.Without([&](std::string_view der) { return der == top; });
  EXPECT_EQ(kept->size(), 3u);
  EXPECT_FALSE(kept->Contains(Parsed("top")));
  EXPECT_EQ(SubjectsReachedFrom(*kept, "leaf"), std::vector<std::string>{"CN=middle"});
  EXPECT_EQ(SubjectsReachedFrom(roots_, "leaf"), (std::vector<std::string>{"CN=middle", "CN=top"}));
}

}  // namespace
}  // namespace vellumark::test
