/*
 * Checks which text SocketBase keeps for an error: one already set wins, then the system's wording
 * of the code, then a built-in one, and last a note that there is none.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "net/socket_base.h"

namespace vellumark {
namespace {

TEST(SocketBase, RefusesAnEmptyStore) {
  SocketBase socket;
  EXPECT_EQ(socket.SetStoreBlob(""), error::kNoStore);
  EXPECT_EQ(socket.last_error_text(), "Either the store or its length not set correctly");
  EXPECT_TRUE(socket.SetStoreBlob("\x30\x00").ok());
}

TEST(SocketBase, WordsASystemErrorOnlyWhenNoTextWasSet) {
  SocketBase socket;
  // The status comes back unchanged, so a caller can fill in the text and return the error in one
  // step.
  EXPECT_EQ(socket.FillErrorText(Status{2}), Status{2});
  EXPECT_EQ(socket.last_error_text(), "[2] No such file or directory");

  SocketBase worded;
  worded.SetErrorText("Connection refused by the proxy.");
  worded.FillErrorText(Status{111}).Ignore();
  EXPECT_EQ(worded.last_error_text(), "Connection refused by the proxy.");

  // A code that the system does not know takes the built-in text, or says there is none.
  const struct {
    int code;
    const char* text;
  } kUnknownToTheSystem[] = {
      {11001, "[11001] Host not found."},
      {11004, "[11004] The name is known but has no address of the requested kind."},
      {9999, "[9999] (no description available)"},
  };
  for (const auto& c : kUnknownToTheSystem) {
    SocketBase unknown;
    unknown.FillErrorText(Status{c.code}).Ignore();
    EXPECT_EQ(unknown.last_error_text(), c.text);
  }

  SocketBase interrupted;
  // The library's own interrupt has its wording without a number in brackets before it.
  interrupted.FillErrorText(error::kInterrupted).Ignore();
  EXPECT_EQ(interrupted.last_error_text(), "Interrupted.");
}

}  // namespace
}  // namespace vellumark
