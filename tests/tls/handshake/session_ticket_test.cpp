#include "tls/handshake/session_ticket.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "support/expect.h"

namespace vellumark {
namespace {

constexpr int kTls13 = 0x0304;
constexpr int kAes128GcmSha256 = 0x1301;
constexpr int kAes256GcmSha384 = 0x1302;

ByteString Seal(const SessionTicket& ticket) {
  ByteString sealed;
  EXPECT_OK(ticket.Write(sealed));
  return sealed;
}

TEST(SessionTicket, SealsToTheSizeOfItsLayout) {
  const SessionTicket sha256(kTls13, kAes128GcmSha256, ByteString(32, 'k'));
  const SessionTicket sha384(kTls13, kAes256GcmSha384, ByteString(48, 'k'));
  const ByteString first = Seal(sha256);
  EXPECT_EQ(first.size(), 112u);
  EXPECT_EQ(Seal(sha384).size(), 128u);
  EXPECT_TRUE(first.StartsWith("TLS13 Ticket Key"));
  // The length of the encrypted state, 14 + 32, follows the marker and the IV.
  EXPECT_EQ(test::ToHex(first.view().substr(32, 2)), "002e");

  // A fresh IV each time: nothing but the marker and the length may repeat.
  const ByteString second = Seal(sha256);
  EXPECT_NE(first.view().substr(16, 16), second.view().substr(16, 16));
  EXPECT_NE(first.view().substr(34, 46), second.view().substr(34, 46));
  EXPECT_NE(first.view().substr(80), second.view().substr(80));
}

TEST(SessionTicket, ReadGivesBackTheSealedState) {
  SessionTicket issued(kTls13, kAes256GcmSha384, ByteString(48, 's'));
  issued.created = (int64_t{1} << 32) + 1234;
  issued.max_early_data = 16384;
  const ByteString sealed = Seal(issued);

  SessionTicket read;
  ASSERT_OK(read.Read(sealed));
  EXPECT_EQ(read.version, kTls13);
  EXPECT_EQ(read.cipher_suite, kAes256GcmSha384);
  EXPECT_EQ(read.secret.view(), issued.secret.view());
  EXPECT_EQ(read.created, 1234) << "only the low 32 bits travel";
  EXPECT_EQ(read.max_early_data, 16384);

  // What follows the MAC is not part of the ticket.
  SessionTicket longer;
  ASSERT_OK(longer.Read(std::string(sealed.view()) + "trailing"));
  EXPECT_EQ(longer.secret.view(), issued.secret.view());
}

TEST(SessionTicket, RefusesEveryChangedByte) {
  const ByteString sealed = Seal(SessionTicket(kTls13, kAes128GcmSha256, ByteString(32, 'x')));
  for (size_t index = 0; index < sealed.size(); ++index) {
    SCOPED_TRACE(index);
    ByteString changed(sealed.view());
    changed[index] = static_cast<char>(changed[index] ^ 0x01);
    SessionTicket read;
    read.cipher_suite = 77;
    EXPECT_FALSE(read.Read(changed).ok());
    EXPECT_EQ(read.cipher_suite, 77) << "a refused ticket leaves the fields alone";
  }
}

TEST(SessionTicket, RefusesCutTickets) {
  const ByteString sealed = Seal(SessionTicket(kTls13, kAes128GcmSha256, ByteString(32, 'x')));
  const struct {
    size_t length;
    Status expected;
  } kCases[] = {
      {0, error::kEndOfData},       // no marker
      {20, error::kNotEnoughData},  // ends in the IV, before the length
      {33, error::kNotEnoughData},  // half the length
      {34, error::kEndOfData},      // no encrypted state
      {60, error::kEndOfData},      // part of the state, no MAC
      {111, error::kFailed},        // a MAC one byte short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    SessionTicket read;
    EXPECT_EQ(read.Read(sealed.view().substr(0, c.length)), c.expected);
  }
}

TEST(SessionTicket, AcceptsTicketsUpToSevenDaysOld) {
  SessionTicket ticket;
  const int64_t now = std::time(nullptr);
  ticket.created = now - 604800;
  EXPECT_TRUE(ticket.IsFresh(now));
  ticket.created = now - 604801;
  EXPECT_FALSE(ticket.IsFresh(now));
}

TEST(SessionTicket, ThreadsSealingTheirFirstTicketsShareOneKey) {
  // Run alone in its process (as ctest does), this makes the key on several threads at once.
  constexpr int kThreads = 8;
  std::vector<ByteString> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&sealed, i] {
      const SessionTicket ticket(kTls13, kAes128GcmSha256, ByteString(32, static_cast<char>(i)));
      ASSERT_OK(ticket.Write(sealed[i]));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SessionTicket read;
    EXPECT_OK(read.Read(sealed[i]));
    EXPECT_EQ(read.secret.view(), ByteString(32, static_cast<char>(i)).view());
  }
}

}  // namespace
}  // namespace vellumark
