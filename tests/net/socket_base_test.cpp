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
  socket.SetErrorFromCode(Status{2});
  EXPECT_EQ(socket.last_error_text(), "[2] No such file or directory");

  SocketBase worded;
  worded.SetErrorText("Connection refused by the proxy.");
  worded.SetErrorFromCode(Status{111});
  EXPECT_EQ(worded.last_error_text(), "Connection refused by the proxy.");

  SocketBase interrupted;
  interrupted.SetErrorFromCode(error::kInterrupted);
  EXPECT_EQ(interrupted.last_error_text(), "Interrupted.");
}

}  // namespace
}  // namespace vellumark
