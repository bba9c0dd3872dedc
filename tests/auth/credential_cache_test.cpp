/*
 * Builds Kerberos credential cache files byte by byte and checks how CredentialCache parses,
 * searches and refuses them. The helpers nest: Counted puts a length before a field, Principal
 * strings such fields together, and Credential joins two principals with a key, times, addresses
 * and tickets. A test puts a version and header in front and hands the whole string to Parse, with
 * an empty entry list and an object that collects the error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/kerberos/credential_cache.h"
#include "core/errors.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;

// The length goes out as four bytes, highest first, so three bytes of data become 00 00 00 03 and
// then the data.
std::string Counted(std::string_view bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         std::string(bytes);
}

/// Name type 1, the component count, the realm and the components.
std::string Principal(std::string_view realm, std::initializer_list<std::string_view> names) {
  // Keeping just the length bytes of a dummy string turns names.size() into a big-endian count:
  // two names give 00000002.
  std::string out = FromHex("00000001") + Counted(std::string(names.size(), 'x')).substr(0, 4);
  out += Counted(realm);
  for (const std::string_view name : names) out += Counted(name);
  return out;
}

std::string Credential(std::string_view client, std::string_view address_length = "") {
  std::string out = Principal("EXAMPLE", {client}) + Principal("EXAMPLE", {"krbtgt", "EXAMPLE"});
  out += FromHex("0012") + Counted(std::string(32, 'k'));
  out += FromHex("00000001000000010000000100000001") + FromHex("00") + FromHex("00000000");
  // Without address_length the address count is zero. With it come a count of one, type 2, the
  // caller's length bytes and eight bytes of data, so 00000008 gives an address whose length
  // matches its data and is still refused.
  out += address_length.empty()
             ? FromHex("00000000")
             : FromHex("000000010002") + std::string(address_length) + std::string(8, 'a');
  out += FromHex("00000000") + Counted("\x61\x01\x00") + Counted("");
  return out;
}

TEST(CredentialCache, ReadsCredentialsAndChoosesTheUsers) {
  // Version 0504, then a header length of 12 covering one field: two bytes of tag, two of length
  // and eight of data.
  std::string header = FromHex("0504000c000100080000000000000000");
  std::vector<CredentialCacheEntry> entries;
  ConfigurableObject errors;
  // Bob's credential comes first, so the index 1 expected for alice below cannot come from simply
  // taking the first entry.
  ASSERT_TRUE(CredentialCache::Parse(header + Principal("EXAMPLE", {"alice"}) + Credential("bob") +
                                         Credential("alice"),
                                     entries, errors)
                  .ok())
      << errors.last_error_text().view();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].client_principal, "alice@EXAMPLE");
  EXPECT_EQ(entries[0].server_principal, "krbtgt/EXAMPLE@EXAMPLE");
  EXPECT_EQ(CredentialCache::FindCredential(entries, "alice", "EXAMPLE"), 1);
  // The realm is compared with its case, and -1 means that no entry matched.
  EXPECT_EQ(CredentialCache::FindCredential(entries, "alice", "example"), -1);
}

TEST(CredentialCache, RefusesWhatItCannotRead) {
  const std::string header = FromHex("0504000c000100080000000000000000");
  // In the first two cases, 0503 is 1283 in decimal, and 05040010 promises 16 header bytes with
  // none behind them.
  const struct {
    const char* name;
    std::string data;
    Status result;
    const char* text;
  } kCases[] = {
      {"version", FromHex("0503"), error::kInvalidParameter,
       "Unsupported Credential Cache version: 1283"},
      {"header past the end", FromHex("05040010"), error::kInvalidParameter,
       "Invalid Credentials Cache"},
      {"no components", header + Principal("EXAMPLE", {}), error::kInvalidParameter,
       "No principal name components"},
      // A count of 2^31 - 1 components in a few bytes is refused without reading on.
      {"huge component count", header + FromHex("000000017fffffff") + Counted("EXAMPLE"),
       error::kNotEnoughData, ""},
      {"address of 8 bytes",
       header + Principal("EXAMPLE", {"alice"}) + Credential("alice", FromHex("00000008")),
       error::kInvalidParameter, "Invalid address length"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CredentialCacheEntry> entries;
    ConfigurableObject errors;
    EXPECT_EQ(CredentialCache::Parse(c.data, entries, errors), c.result);
    EXPECT_EQ(errors.last_error_text(), c.text);
  }
  EXPECT_FALSE(CredentialCache::IsUsableRealm("EXAMPLE\x8d"));
  EXPECT_FALSE(CredentialCache::IsUsableRealm("REALM@"));
  EXPECT_TRUE(CredentialCache::IsUsableRealm("EXAMPLE.COM"));
}

}  // namespace
}  // namespace vellumark
