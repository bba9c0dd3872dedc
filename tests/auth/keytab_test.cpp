#include <gtest/gtest.h>

#include <string>

#include "auth/kerberos/keytab.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;

/// One record of minor version 2: realm, components, name type 1, timestamp, kvno, key type, key
/// and, when asked, the 32-bit key version.
std::string Record(std::string_view realm, std::string_view name, int kvno, int type,
                   std::string_view key, int kvno32 = -1) {
  const auto be = [](uint32_t value, int size) {
    std::string out;
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  };
  std::string body = be(1, 2) + be(static_cast<uint32_t>(realm.size()), 2) + std::string(realm) +
                     be(static_cast<uint32_t>(name.size()), 2) + std::string(name) + be(1, 4) +
                     be(0x5f000000, 4) + be(static_cast<uint32_t>(kvno), 1) +
                     be(static_cast<uint32_t>(type), 2) + be(static_cast<uint32_t>(key.size()), 2) +
                     std::string(key);
  if (kvno32 >= 0) body += be(static_cast<uint32_t>(kvno32), 4);
  return be(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST(Keytab, ReadsRecordsAndStopsAtACutOne) {
  Keytab keytab;
  ASSERT_TRUE(keytab.LoadBytes("").ok());
  EXPECT_EQ(keytab.format_version(), -1);
  EXPECT_EQ(keytab.minor_version(), -1);
  ASSERT_TRUE(keytab.LoadBytes(FromHex("0502")).ok());
  EXPECT_TRUE(keytab.entries().empty());

  const std::string file =
      FromHex("0502") + Record("EXAMPLE.ORG", "alice", 2, 18, std::string(32, 'k'), 300);
  ASSERT_TRUE(keytab.LoadBytes(file).ok());
  ASSERT_EQ(keytab.entries().size(), 1u);
  const KeytabEntry& entry = keytab.entries()[0];
  EXPECT_EQ(entry.realm, "EXAMPLE.ORG");
  EXPECT_EQ(entry.components.size(), 1u);
  EXPECT_EQ(entry.key_type, 18);
  EXPECT_EQ(entry.key_contents.size(), 32u);
  EXPECT_EQ(entry.effective_key_version(), 300);

  // A record that runs past the file, or a length field that is not whole, is cut short and
  // fails; the entries before it stay. So does a realm length with nothing after it.
  for (const size_t cut : {size_t{10}, file.size() - 3}) {
    Keytab keytab_cut;
    EXPECT_EQ(keytab_cut.LoadBytes(file + file.substr(2, file.size() - 2 - cut)), Status{1});
    EXPECT_EQ(keytab_cut.entries().size(), 1u);
  }
  Keytab after_length;
  EXPECT_EQ(after_length.LoadBytes(FromHex("0502") + FromHex("0000000400010005")), Status{1});
  EXPECT_TRUE(after_length.entries().empty());
  // A component count of 65535 in a short record reads what is there and allocates no more.
  Keytab claimed;
  EXPECT_EQ(claimed.LoadBytes(FromHex("0502") + FromHex("00000005ffff000141")), Status{1});
}

TEST(Keytab, SkipsHolesAndReadsEachRecordWithinItsLength) {
  // What removing an entry leaves: the record's length negated over bytes that may still hold it,
  // and records longer than their fields; a zero length ends the entries.
  std::string padded = Record("R.ORG", "b", 2, 17, std::string(16, 'b'));
  padded[3] = static_cast<char>(padded[3] + 3);
  padded += "\x01\x02\x03";
  std::string hole = Record("R.ORG", "gone", 2, 18, std::string(32, 'g'));
  for (int i = 0; i < 4; ++i) hole[i] = static_cast<char>(~hole[i] + (i == 3 ? 1 : 0));
  const std::string file = FromHex("0502") + Record("R.ORG", "a", 2, 18, std::string(32, 'a')) +
                           hole + padded + Record("R.ORG", "c", 5, 18, "c", 7) +
                           FromHex("00000000") + "trailing";
  Keytab keytab;
  ASSERT_TRUE(keytab.LoadBytes(file).ok());
  ASSERT_EQ(keytab.entries().size(), 3u);
  const char* kNames[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(keytab.entries()[i].components[0], kNames[i]);
  // Three bytes past the fields are no 32-bit key version.
  EXPECT_EQ(keytab.entries()[1].effective_key_version(), 2);
  EXPECT_EQ(keytab.entries()[2].effective_key_version(), 7);
  // A hole that claims more than the file holds is a cut file.
  std::string wide_hole = hole.substr(0, 4);
  wide_hole[0] = '\xff';
  wide_hole[1] = '\x00';
  EXPECT_EQ(Keytab().LoadBytes(FromHex("0502") + wide_hole + "xx"), Status{1});
}

TEST(Keytab, GivesAServiceTicketTheKeyOfItsOwnPrincipalOnly) {
  Keytab keytab;
  keytab.set_path("in memory");
  ASSERT_TRUE(keytab
                  .LoadBytes(FromHex("0502") + Record("R.ORG", "host", 2, 18, "host2") +
                             Record("R.ORG", "HTTP", 2, 18, "http2") +
                             Record("R.ORG", "HTTP", 3, 18, "http3") +
                             Record("R.ORG", "HTTP", 1, 17, "http1"))
                  .ok());
  using Lookup = Keytab::Lookup;
  const struct {
    const char* name;
    const char* realm;
    int etype;
    int kvno;
    Lookup result;
    const char* key;
  } kCases[] = {
      {"HTTP", "R.ORG", 18, 2, Lookup::kFound, "http2"},
      {"host", "r.org", 18, 2, Lookup::kFound, "host2"},
      // Without a key version the latest.
      {"HTTP", "R.ORG", 18, -1, Lookup::kFound, "http3"},
      {"HTTP", "R.ORG", 17, 1, Lookup::kFound, "http1"},
      {"HTTP", "R.ORG", 17, 2, Lookup::kNoKey, ""},
      {"host", "R.ORG", 17, 1, Lookup::kNoKey, ""},
      {"ldap", "R.ORG", 18, 2, Lookup::kNoPrincipal, ""},
      {"HTTP", "OTHER.ORG", 18, 2, Lookup::kNoPrincipal, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.etype) + " " +
                 std::to_string(c.kvno));
    EXPECT_EQ(keytab.FindServiceKey({ByteString(c.name)}, c.realm, c.etype, c.kvno), c.result);
    if (c.result == Lookup::kFound) {
      EXPECT_EQ(keytab.found_key(), c.key);
    }
  }
  // The client's own key in the AS exchange prefers the entry of its name, and of its entries
  // the newest, as after a key rotation.
  ASSERT_TRUE(keytab.FindKey(18, "R.ORG", -1, "host"));
  EXPECT_EQ(keytab.found_key(), "host2");
  ASSERT_TRUE(keytab.FindKey(18, "R.ORG", -1, "HTTP"));
  EXPECT_EQ(keytab.found_key(), "http3");
  ASSERT_TRUE(keytab.FindKey(18, "R.ORG", 2, "HTTP"));
  EXPECT_EQ(keytab.found_key(), "http2");
  ASSERT_TRUE(keytab.FindKey(18, "R.ORG", -1, "nobody"));
  EXPECT_EQ(keytab.found_key(), "host2");
}

TEST(Keytab, NarrowsByRealmAndVersionButNeverToNone) {
  Keytab keytab;
  keytab.set_path("in memory");
  ASSERT_TRUE(keytab
                  .LoadBytes(FromHex("0502") + Record("EXAMPLE.ORG", "a", 2, 18, "two") +
                             Record("EXAMPLE.ORG", "a", 3, 18, "three") +
                             Record("A.ORG", "b", 1, 23, "rc4"))
                  .ok());
  const struct {
    int etype;
    const char* realm;
    int kvno;
    const char* key;
  } kCases[] = {
      {18, "example.org", 3, "three"},
      {18, "example.org", 2, "two"},
      // Without the version the newest; with one that no entry has, the first.
      {18, "example.org", -1, "three"},
      {18, "example.org", 7, "two"},
      {23, "B.ORG", 5, "rc4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(keytab.FindKey(c.etype, c.realm, c.kvno));
    EXPECT_EQ(keytab.found_key(), c.key);
  }
  EXPECT_FALSE(keytab.FindKey(17, "", -1));
  EXPECT_EQ(keytab.found_key(), "rc4");
  EXPECT_EQ(keytab.found_principal(), "b");
}

}  // namespace
}  // namespace vellumark
