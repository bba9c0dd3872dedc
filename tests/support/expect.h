#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/inline_string.h"
#include "support/tools.h"

#define EXPECT_OK(...) EXPECT_EQ((__VA_ARGS__), ::vellumark::Status::Ok())
#define ASSERT_OK(...) ASSERT_EQ((__VA_ARGS__), ::vellumark::Status::Ok())

/// Skips the test where the outside documents and vectors are not at hand.
#define REQUIRE_TEST_DATA() \
  if (::vellumark::test::DataDir().empty()) GTEST_SKIP() << "VELLUMARK_TEST_DATA is not set"

namespace vellumark {

inline void PrintTo(Status status, std::ostream* out) { *out << "status " << status.code(); }

template <size_t N>
void PrintTo(const InlineString<N>& text, std::ostream* out) {
  *out << testing::PrintToString(std::string(text.view()));
}

}  // namespace vellumark
