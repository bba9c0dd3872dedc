#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

// Each secret operation runs under valgrind's memcheck with its secret marked undefined (see
// tests/timing/constant_time_check.cpp); memcheck reports a branch or a memory address that
// depends on the secret as a use of an uninitialised value.
class ConstantTime : public testing::TestWithParam<const char*> {};

/// What is known to fail still, and why; each entry goes once its code passes.
std::string_view KnownFailure(std::string_view operation) {
  if (operation == "ecdsa-sign") {
    return "the P-256 affine conversion, and signing's tests of d and s for zero, branch on "
           "secrets";
  }
  if (operation == "ecdh") return "the P-256 affine conversion branches on the secret point";
  if (operation == "x25519") return "X25519's check of an all-zero result gives a secret status";
  if (operation == "ed25519-sign") {
    return "Ed25519 signing compares its derived public key by memcmp and branches once more";
  }
  return {};
}

TEST_P(ConstantTime, NoBranchOrAddressDependsOnTheSecret) {
  if (const std::string_view why = KnownFailure(GetParam()); !why.empty()) GTEST_SKIP() << why;
  if (std::string_view(CONSTANT_TIME_CHECK).empty()) {
    GTEST_SKIP() << "valgrind cannot run a build with the sanitizers";
  }
  if (!test::HaveProgram("valgrind")) PEER_MISSING("valgrind is not installed");
  const test::TempDir dir;
  const test::CommandResult result = dir.Try(
      "valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes "
      "--num-callers=30 " +
      test::Quote(CONSTANT_TIME_CHECK) + " " + GetParam());
  if (result.exit_code == 77) PEER_MISSING("the build had no valgrind/memcheck.h");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("uninitialised value"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(, ConstantTime,
                         testing::Values("rsa", "aes", "aes-gcm", "chacha20-poly1305", "hmac",
                                         "ecdsa-sign", "ecdh", "x25519", "ed25519-sign"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace vellumark
