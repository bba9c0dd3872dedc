/*
 * Pins down when a stored TLS session may still be used and how the cache around it adds, finds
 * and drops entries. Sessions are aged by moving their created time back, so nothing here waits on
 * a clock. The two halves meet in validity: the cache consults it when it must make room and again
 * when a lookup hits.
 */
#include "tls/handshake/session_cache.h"

#include <gtest/gtest.h>

#include "support/expect.h"

namespace vellumark {
namespace {

constexpr int64_t kDayMs = 86400 * 1000LL;

TlsSession IdSession(std::string_view id, int64_t created_ms_ago = 0) {
  TlsSession session;
  session.Set(id, ByteString(48, 'm'));
  session.created -= created_ms_ago;
  return session;
}

TEST(TlsSession, IdSessionsNeverExpireButTicketsDo) {
  const int64_t now = TlsSession::NowMilliseconds();
  TlsSession by_id = IdSession("id-1", 30 * kDayMs);
  EXPECT_TRUE(by_id.IsValid(now)) << "a month old";
  by_id.secret.Clear();
  EXPECT_FALSE(by_id.IsValid(now));

  // A TLS 1.2 hint of 0 leaves the ticket's lifetime unspecified (RFC 5077 3.3): it lasts as its
  // session does, until the server declines it. A TLS 1.3 lifetime of 0 ends the ticket at once
  // (RFC 8446 4.6.1).
  TlsSession ticket;
  ticket.Set("id", ByteString(48, 'm'), "ticket", 0, "host");
  EXPECT_TRUE(ticket.IsValid(ticket.created + 30 * kDayMs));
  ticket.secret.Clear();
  EXPECT_FALSE(ticket.IsValid(ticket.created));
  ticket.Set("id", ByteString(48, 'm'), "ticket", 0, 7, "nonce", "host", 0x1301);
  EXPECT_FALSE(ticket.IsValid(ticket.created)) << "lifetime 0 ends a TLS 1.3 ticket at once";
  ticket.Set("id", ByteString(48, 'm'), "ticket", 604800, "host");
  // The lifetime counts seconds and created counts milliseconds, so 604800 becomes 604,800,000 ms.
  // The end is exclusive: valid one millisecond before it, invalid on it.
  EXPECT_TRUE(ticket.IsValid(ticket.created + 604800 * 1000LL - 1));
  EXPECT_FALSE(ticket.IsValid(ticket.created + 604800 * 1000LL));
}

TEST(TlsSession, TellsTheTicketFamilies) {
  TlsSession session;
  session.Set("id", "secret", "t12", 100, "host");
  EXPECT_TRUE(session.HasTls12Ticket());
  // A nonce with 0 before it is enough to make this a TLS 1.3 ticket, and so is a 5 with an empty
  // nonce in the next case.
  session.Set("id", "secret", "t13", 100, 0, "n", "host", 0x1301);
  EXPECT_TRUE(session.HasTls13Ticket());
  session.Set("id", "secret", "t13", 100, 5, "", "host", 0x1301);
  EXPECT_TRUE(session.HasTls13Ticket());
  session.Set("id", "secret");
  EXPECT_FALSE(session.HasTicket());
  EXPECT_TRUE(session.host.empty()) << "Set clears what it does not take";
}

TEST(TlsSession, IsOfferedOnlyToTheSameHostAndPort) {
  TlsSession session = IdSession("id");
  session.host.Assign("ts.example.org");
  session.port = 443;
  EXPECT_TRUE(session.CanResume(true, "ts.example.org", 443));
  EXPECT_FALSE(session.CanResume(true, "TS.example.org", 443)) << "compared byte for byte";
  EXPECT_FALSE(session.CanResume(true, "other.example.org", 443));
  EXPECT_FALSE(session.CanResume(true, "ts.example.org", 8443));
  EXPECT_FALSE(session.CanResume(false, "ts.example.org", 443));
  session.Reset();
  // An empty host and port 0 must not count as a match for a session that was reset.
  EXPECT_FALSE(session.CanResume(true, "", 0));
}

TEST(TlsSessionCache, DropsItsOldestWhenFull) {
  TlsSessionCache cache;
  // Ages fall from 1000 ms for id-0 to 801 ms for id-199, so id-0 is the one to go when id-200
  // arrives.
  for (int i = 0; i < 200; ++i) cache.Add(IdSession("id-" + std::to_string(i), 1000 - i));
  cache.Add(IdSession("id-200"));
  EXPECT_EQ(cache.size(), 200u);
  EXPECT_EQ(cache.Find("id-0"), nullptr);
  EXPECT_NE(cache.Find("id-1"), nullptr);
  EXPECT_NE(cache.Find("id-200"), nullptr);
}

TEST(TlsSessionCache, DropsInvalidSessionsBeforeTheOldest) {
  TlsSessionCache cache;
  cache.Add(IdSession("oldest", 5000));
  TlsSession broken = IdSession("broken");
  broken.secret.Clear();
  cache.Add(broken);
  // With the two above this makes 201 adds for 200 places, so one entry must go, and it is the
  // broken one although another is five seconds older.
  for (int i = 0; i < 199; ++i) cache.Add(IdSession("id-" + std::to_string(i)));
  EXPECT_EQ(cache.size(), 200u);
  EXPECT_NE(cache.Find("oldest"), nullptr);
  // Find would itself remove an invalid match, so the entries are walked by index.
  for (size_t i = 0; i < cache.size(); ++i) EXPECT_NE(cache[i].session_id.view(), "broken");
}

TEST(TlsSessionCache, FindStopsAtTheFirstMatch) {
  TlsSessionCache cache;
  cache.Add(IdSession("same"));
  cache.Add(IdSession("same"));
  EXPECT_EQ(cache.Find("same"), &cache[0] + 0);

  TlsSessionCache expired;
  TlsSession ticket;
  ticket.Set("same", "secret", "ticket", 60, "");
  ticket.created -= 61 * 1000;
  expired.Add(ticket);
  expired.Add(IdSession("same"));
  EXPECT_EQ(expired.Find("same"), nullptr) << "the first is invalid and hides the second";
  // The failed lookup also removed the expired entry, so the next Find reaches the valid one.
  EXPECT_EQ(expired.size(), 1u);
  EXPECT_NE(expired.Find("same"), nullptr);
  EXPECT_EQ(expired.Find("sam"), nullptr);
}

TEST(TlsSessionCache, AssignAppends) {
  TlsSessionCache cache, other;
  cache.Add(IdSession("mine"));
  other.Add(IdSession("theirs-1"));
  other.Add(IdSession("theirs-2"));
  cache.Assign(other);
  // Assigning a cache to itself must copy just the three entries it held at the start: 3 becomes
  // 6, and index 3 is the first again.
  cache.Assign(cache);
  ASSERT_EQ(cache.size(), 6u);
  EXPECT_EQ(cache[0].session_id.view(), "mine");
  EXPECT_EQ(cache[2].session_id.view(), "theirs-2");
  EXPECT_EQ(cache[3].session_id.view(), "mine");
  // Indexes -1 and 6 lie just outside 0 to 5 and are ignored.
  cache.RemoveAt(-1);
  cache.RemoveAt(6);
  cache.RemoveAt(0);
  EXPECT_EQ(cache.size(), 5u);
}

}  // namespace
}  // namespace vellumark
