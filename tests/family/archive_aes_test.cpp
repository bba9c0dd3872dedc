/*
 * Checks the archive AES classes against outside implementations. The first test takes apart a zip
 * entry made by 7z in the order a reader needs: derive the keys from password and salt, compare
 * the verifier, authenticate the ciphertext, then decrypt it. The others hold the counter mode to
 * plain AES-ECB and the CBC reader to openssl.
 */
#include "family/archive/archive_aes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "crypto/cipher/aes.h"
#include "crypto/hash/hmac.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

// Gives a writable view of the string's own bytes, so Crypt changes the string in place; resizing
// the string would leave the view dangling.
std::span<uint8_t> Bytes(std::string& data) {
  return {reinterpret_cast<uint8_t*>(data.data()), data.size()};
}

TEST(ArchiveAes, ReadsAnEntryThat7zEncrypted) {
  if (!test::HaveProgram("7z")) PEER_MISSING("p7zip missing");
  test::TempDir dir;
  // The explicit length keeps the zero byte after "an entry", where a C string would end; 36 also
  // takes in the literal's own terminator.
  const std::string entry = std::string("an entry\0of an encrypted archive\1\2\3", 36);
  dir.Write("entry.bin", entry);
  // With -mx0 the entry is stored uncompressed, so decryption alone must give back its bytes.
  dir.Run("7z a -tzip -mem=AES256 -mx0 -pSecret x.zip entry.bin");
  // The salt, the verifier, the data and the authentication code (AE-2 layout), as hex words.
  std::istringstream fields(dir.Python(R"(
import struct, zipfile
info = zipfile.ZipFile('x.zip').infolist()[0]
data = open('x.zip', 'rb').read()
o = info.header_offset
n, e = struct.unpack('<HH', data[o + 26:o + 30])
body = data[o + 30 + n + e:o + 30 + n + e + info.compress_size]
print(body[:16].hex(), body[16:18].hex(), body[18:-10].hex(), body[-10:].hex())
)"));
  std::string salt, verifier, sealed, code;
  fields >> salt >> verifier >> sealed >> code;
  ASSERT_FALSE(code.empty());

  ArchiveAesKeys keys;
  ASSERT_OK(keys.Derive("Secret", test::FromHex(salt), 32));
  const std::string expected_verifier = test::FromHex(verifier);
  // The verifier is read low byte first: stored bytes 34 12 would have to equal 0x1234.
  EXPECT_EQ(keys.password_verifier(), static_cast<uint8_t>(expected_verifier[0]) |
                                          static_cast<uint8_t>(expected_verifier[1]) << 8);
  std::string data = test::FromHex(sealed);
  // The code covers the ciphertext, so it must be computed before Crypt overwrites `data`; the
  // entry stores only the first 10 of the 20 SHA-1 bytes.
  Hmac mac(DigestAlgorithm::kSha1, keys.authentication_key());
  mac.Update(data);
  EXPECT_EQ(test::ToHex(mac.Final().view().substr(0, 10)), code);

  ArchiveAesCtr ctr;
  ctr.SetKey(keys.encryption_key());
  ASSERT_OK(ctr.Crypt(Bytes(data)));
  EXPECT_EQ(data, entry);

  ArchiveAesKeys other;
  ASSERT_OK(other.Derive("secret", test::FromHex(salt), 32));
  EXPECT_NE(other.password_verifier(), keys.password_verifier());
}

TEST(ArchiveAes, CounterStartsAtOneAndCarriesUpward) {
  ArchiveAesCtr ctr;
  EXPECT_EQ(ctr.counter()[0], 1);
  // The counter is little-endian: 1 + 255 = 256 leaves 0 in byte 0 and carries 1 into byte 1.
  for (int i = 0; i < 255; ++i) ctr.IncrementCounter();
  EXPECT_EQ(ctr.counter()[0], 0);
  EXPECT_EQ(ctr.counter()[1], 1);

  // 17 bytes take the key stream of counters 1 and 2: AES-ECB of those blocks.
  const std::string key(16, 'k');
  ArchiveAesCtr fresh;
  fresh.SetKey(key);
  // Zero bytes XORed with the key stream show the key stream itself, and the 17th byte forces a
  // second counter block.
  std::string data(17, '\0');
  ASSERT_OK(fresh.Crypt(Bytes(data)));
  ByteString counters(
      test::FromHex("01000000000000000000000000000000"
                    "02000000000000000000000000000000"));
  ASSERT_OK(Aes::EcbEncryptPadded(counters, key));
  EXPECT_EQ(data, counters.view().substr(0, 17));
}

TEST(ArchiveAes, CbcDropsOnlyAValidPadding) {
  const std::string key(32, 'K');
  const std::string iv(16, 'I');
  const struct {
    const char* name;
    std::string plain;
    // How many leading bytes of `plain` must come out: 32 - 16 = 16 for the full block, 16 - 3 =
    // 13 for three padding bytes.
    size_t kept;
  } kCases[] = {
      {"a full padding block", std::string(16, 'd') + std::string(16, '\x10'), 16},
      {"three padding bytes", std::string(13, 'd') + "\x03\x03\x03", 13},
      // A last byte that is no padding length gives no byte of its block.
      {"no padding length", std::string(15, 'd') + "\x80", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Encrypted by openssl, an outside judge of CBC.
    test::TempDir dir;
    dir.Write("plain", c.plain);
    // With -nopad openssl encrypts the tail as given, which lets a case carry an invalid padding;
    // each `plain` must therefore fill whole blocks.
    const std::string sealed = dir.Run("openssl enc -aes-256-cbc -nopad -K " + test::ToHex(key) +
                                       " -iv " + test::ToHex(iv) + " -in plain");
    ArchiveAesCbc cbc;
    cbc.Init(key, iv);
    ByteString out;
    ASSERT_OK(cbc.DecryptToString(sealed, out));
    EXPECT_EQ(out.view(), c.plain.substr(0, c.kept));
    // A second object starts again from the IV, apart from whatever state the first has reached.
    ArchiveAesCbc block_wise;
    block_wise.Init(key, iv);
    std::array<uint8_t, 16> last{};
    std::memcpy(last.data(), sealed.data(), 16);
    int count = 0;
    ASSERT_OK(block_wise.DecryptBlock(last, count));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 16);
  }
}

}  // namespace
}  // namespace vellumark
