/*
 * Checks which root certificates a validator trusts when its roots come from PEM bundle files. The
 * fixture builds two separate chains and hands the validator just the middle CAs, so a leaf turns
 * valid exactly when its root is read from a bundle and not excluded. The tests change the path
 * list, the permission setting or the excluded thumbprints on one validator and validate again, so
 * a root list kept from an earlier step would show as a wrong verdict.
 */
#include <algorithm>
#include <cctype>

#include "fixture.h"

namespace vellumark::test {
namespace {

/// Two roots in two bundle files, each with a CA under it and a leaf under that.
class SystemRoots : public ValidatorTest {
 protected:
  SystemRoots() {
    for (const std::string prefix : {"a", "b"}) {
      pki_.IssueCa(prefix + "root");
      pki_.IssueCa(prefix + "ca", prefix + "root");
      Issue(prefix + "leaf", prefix + "ca", kSignerExtensions);
      // The bundles hold roots alone, so without this CA the chain from leaf to root could not be
      // built.
      validator_.AddKnownCertificate(Load(prefix + "ca"));
    }
    pki_.Run("cat aroot.pem > a.pem && cat broot.pem > b.pem");
    validator_.settings().trust_sources = tsLocal;
  }

  ChainVerdict ValidateLeaf(const std::string& prefix) { return Validate(Load(prefix + "leaf")); }
  std::string Sha256(const std::string& name) {
    // openssl prints a label, "=" and upper-case byte pairs split by colons; the pipe leaves 64
    // bare hex digits without a line end.
    return pki_.Run("openssl x509 -noout -fingerprint -sha256 -in " + name +
                    ".pem | cut -d= -f2 | tr -d ':\\n'");
  }
};

TEST_F(SystemRoots, ComeFromEveryBundleFileOfTheList) {
  // A file that does not exist, a blank after a semicolon and an empty entry are passed over, and
  // the files after them still count.
  validator_.SetCaBundlePaths(pki_.Path("missing.pem") + "; " + pki_.Path("a.pem") + ";;" +
                              pki_.Path("b.pem"));
  EXPECT_EQ(ValidateLeaf("a"), kValid);
  validator_.settings().log_level = 2;
  EXPECT_EQ(ValidateLeaf("b"), kValid);
  EXPECT_NE(std::ranges::find(log_,
                              "This certificate was found in system Trusted Root "
                              "Certification Authorities."),
            log_.end());
  validator_.settings().log_level = 1;

  validator_.settings().system_roots_allowed = false;
  EXPECT_EQ(ValidateLeaf("a"), kUntrusted);
  EXPECT_EQ(validator_.GetSystemRoots(), nullptr);
  validator_.settings().system_roots_allowed = true;
  EXPECT_EQ(ValidateLeaf("a"), kValid);

  // An empty list means no roots at all, not a return to the default paths.
  validator_.SetCaBundlePaths("");
  EXPECT_EQ(ValidateLeaf("a"), kUntrusted);
  validator_.ResetCaBundlePaths();
  validator_.settings().system_roots_allowed = false;
  // Reset brings back the permission withdrawn one line above, otherwise the list would be null
  // here.
  validator_.Reset();
  ASSERT_NE(validator_.GetSystemRoots(), nullptr);
  EXPECT_EQ(validator_.GetSystemRoots()->size(),
            PlatformSecurityBridge::GetSystemRoots(PlatformSecurityBridge::kDefaultCaBundlePaths)
                ->size());
}

TEST_F(SystemRoots, LeaveOutEveryExcludedThumbprintInEitherCase) {
  validator_.SetCaBundlePaths(pki_.Path("a.pem") + ";" + pki_.Path("b.pem"));
  std::string lower = Sha256("broot");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  validator_.SetExcludedThumbprints(StringArray{Sha256("aroot"), lower});
  EXPECT_EQ(ValidateLeaf("a"), kUntrusted);
  EXPECT_EQ(ValidateLeaf("b"), kUntrusted);
  EXPECT_TRUE(validator_.GetSystemRoots()->empty());
  validator_.SetExcludedThumbprints(StringArray{Sha256("aroot")});
  EXPECT_EQ(ValidateLeaf("a"), kUntrusted);
  EXPECT_EQ(ValidateLeaf("b"), kValid);
}

TEST_F(SystemRoots, RemovingExcludedRootsLeavesTheReadListAlone) {
  const PlatformSecurityBridge::Roots roots =
      PlatformSecurityBridge::GetSystemRoots(pki_.Path("a.pem") + ";" + pki_.Path("b.pem"));
  ASSERT_EQ(roots->size(), 2u);
  // With nothing excluded the very same list comes back, not a copy.
  EXPECT_EQ(validator_.RemoveExcludedRoot(roots), roots);
  EXPECT_EQ(validator_.RemoveExcludedRoot(nullptr), nullptr);

  validator_.SetExcludedThumbprints(StringArray{Sha256("broot")});
  const PlatformSecurityBridge::Roots kept = validator_.RemoveExcludedRoot(roots);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_TRUE(kept->Contains(*Load("aroot").X509()));
  EXPECT_FALSE(kept->Contains(*Load("broot").X509()));
  EXPECT_EQ(roots->size(), 2u);

  // A bundle may hold a root twice; a thumbprint takes out every copy.
  const PlatformSecurityBridge::Roots twice = PlatformSecurityBridge::GetSystemRoots(
      pki_.Path("a.pem") + ";" + pki_.Path("b.pem") + ";" + pki_.Path("b.pem"));
  ASSERT_EQ(twice->size(), 3u);
  EXPECT_EQ(validator_.RemoveExcludedRoot(twice)->size(), 1u);
  validator_.SetExcludedThumbprints(StringArray{Sha256("aroot"), Sha256("broot")});
  // Excluding everything gives an empty list, which differs from the null that stands for roots
  // not allowed.
  EXPECT_TRUE(validator_.RemoveExcludedRoot(roots)->empty());
}

}  // namespace
}  // namespace vellumark::test
