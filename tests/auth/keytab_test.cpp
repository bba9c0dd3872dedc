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

  Keytab cut;
  // A file that ends inside the key keeps the shorter key; one that ends after a realm length
  // fails the entry.
  ASSERT_TRUE(cut.LoadBytes(file.substr(0, file.size() - 10)).ok());
  EXPECT_EQ(cut.entries().back().key_contents.size(), 26u);
  Keytab after_length;
  EXPECT_EQ(after_length.LoadBytes(FromHex("0502") + FromHex("0000004000010005")), Status{1});
  EXPECT_TRUE(after_length.entries().empty());
  // A component count of 65535 in a cut record reads what is there and allocates no more.
  Keytab claimed;
  EXPECT_EQ(claimed.LoadBytes(FromHex("0502") + FromHex("00000040ffff000141")), Status{1});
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
      {18, "example.org", -1, "two"},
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
