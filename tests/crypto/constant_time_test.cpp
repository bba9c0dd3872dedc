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

TEST_P(ConstantTime, NoBranchOrAddressDependsOnTheSecret) {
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
                         testing::Values("rsa", "dh", "aes", "aes-gcm", "chacha20-poly1305", "hmac",
                                         "ecdsa-sign", "ecdsa-sign-p384", "ecdh", "ecdh-p384",
                                         "x25519", "x448", "ed25519-sign", "ed448-sign"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace vellumark
