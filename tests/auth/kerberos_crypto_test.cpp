/*
 * Holds the Kerberos encryption types to outside evidence: the test vectors of RFC 3961, 3962 and
 * 8009, and the keys that MIT's ktutil makes. The tests climb from folding to string-to-key, then
 * to derived keys, sealing and checksums, so the first failure usually points at the lowest broken
 * layer. Vectors pin exact bytes, while the round trip covers what vectors leave open, such as
 * padding, tampering and a wrong key usage. Each test builds its own keys and error holder, and
 * the tests share no state but the process-wide FIPS switch, which the test that sets it must put
 * back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "auth/kerberos/encryption_types.h"
#include "auth/ntlm_message.h"
#include "crypto/cipher/aes.h"
#include "crypto/cipher/block_modes.h"
#include "crypto/errors.h"
#include "crypto/provider/crypto_provider.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;
namespace kc = KerberosCrypto;

TEST(KerberosCrypto, FoldsAsRfc3961Shows) {
  // RFC 3961 appendix A.1.
  const struct {
    // Width of the result, not of the input: 64 bits give 16 hex digits, whether the input is
    // shorter or longer than that.
    size_t bits;
    const char* input;
    const char* folded;
  } kCases[] = {
      {64, "012345", "be072631276b1955"},
      {56, "password", "78a07b6caf85fa"},
      {64, "Rough Consensus, and Running Code", "bb6ed30870b7f0e0"},
      {168, "password", "59429585e66c284b061919421d2cd1ba90a53a4477"},
      {192, "MASSACHVSETTS INSTITVTE OF TECHNOLOGY",
       "db3b0d8f0b061e603282b308a50841229ad798fab9540c1b"},
      {168, "Q", "518a54a215a8452a518a54a215a8452a518a54a215"},
      {168, "ba", "fb25d531ae8974499f52fd92ea9857c4ba24cf297e"},
      {64, "kerberos", "6b65726265726f73"},
      {128, "kerberos", "6b65726265726f737b9b5b2b93132b93"},
      {168, "kerberos", "8372c236344e5f1550cd0747e15d62ca7a5a3bcea4"},
      {256, "kerberos", "6b65726265726f737b9b5b2b93132b935c9bdcdad95c9899c4cae4dee6d6cae4"},
  };
  // "kerberos" is itself 64 bits, so folding it to 64 gives its own bytes back. At 128 the same 8
  // bytes come first, followed by a copy rotated right by 13 bits, 7b9b5b2b93132b93.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ToHex(kc::NFold(c.bits, c.input)), c.folded);
  }
}

TEST(KerberosCrypto, MakesDesKeysAsRfc3961Shows) {
  // RFC 3961 appendix A.2, the weak-key case among them.
  const struct {
    // The table has the salt before the password, but StringToKey takes the password first. Both
    // are plain bytes, here UTF-8 where they go beyond ASCII.
    const char* salt;
    const char* password;
    const char* key;
  } kCases[] = {
      {"ATHENA.MIT.EDUraeburn", "password", "cbf6bd5355a3868d"},
      {"WHITEHOUSE.GOVdanny", "potatoe", "df3d32a74fd92a01"},
      {"EXAMPLE.COMpianist", "\xf0\x9d\x84\x9e", "4ffb26bab0cd9413"},
      {"ATHENA.MIT.EDUJuri\xc5\xa1i\xc4\x87", "\xc3\x9f", "62c81a5232b5e69d"},
      {"AAAAAAAA", "11119999", "984054d0f1a73e31"},
  };
  ConfigurableObject errors;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.salt);
    ByteString key;
    ASSERT_TRUE(kc::StringToKey(kc::kDesCbcMd5, c.password, c.salt, "", key, errors).ok());
    EXPECT_EQ(ToHex(key), c.key);
  }
  // This is the CRC of RFC 3961, which starts from zero and is not inverted at the end, so the
  // values differ from those of the usual CRC-32.
  EXPECT_EQ(ToHex(kc::Crc32Checksum("foo")), "33bc3273");
  EXPECT_EQ(ToHex(kc::Crc32Checksum("test0123456789")), "d6883eb8");
  EXPECT_EQ(ToHex(kc::Crc32Checksum("MASSACHVSETTS INSTITVTE OF TECHNOLOGY")), "f78041e3");
}

TEST(KerberosCrypto, MakesAesKeysAsRfc3962AndRfc8009Show) {
  const struct {
    int type;
    const char* password;
    std::string salt;
    // The iteration count as four big-endian bytes: 000004b0 is 1200. It has to be a std::string
    // because the count holds zero bytes, at which a C string would end. Left empty, as for types
    // 19 and 20, it means the default of the type, 32768 in RFC 8009.
    std::string params;
    const char* key;
  } kCases[] = {
      // RFC 3962 appendix B.
      {17, "password", "ATHENA.MIT.EDUraeburn", FromHex("00000001"),
       "42263c6e89f4fc28b8df68ee09799f15"},
      {18, "password", "ATHENA.MIT.EDUraeburn", FromHex("00000001"),
       "fe697b52bc0d3ce14432ba036a92e65bbb52280990a2fa27883998d72af30161"},
      {17, "password", "ATHENA.MIT.EDUraeburn", FromHex("000004b0"),
       "4c01cd46d632d01e6dbe230a01ed642a"},
      {18, "password", FromHex("1234567878563412"), FromHex("00000005"),
       "97a4e786be20d81a382d5ebc96d5909cabcdadc87ca48f574504159f16c36e31"},
      // RFC 8009 appendix A.
      {19, "password", FromHex("10ae2dc476a072489fe408080567e0ef") + "ATHENA.MIT.EDUraeburn", "",
       "089bca48b105ea6ea77ca5d2f39dc5e7"},
      {20, "password", FromHex("10ae2dc476a072489fe408080567e0ef") + "ATHENA.MIT.EDUraeburn", "",
       "45bd806dbf6a833a9cffc1c94589a222367a79bc21c413718906e9f578a78467"},
  };
  ConfigurableObject errors;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    ByteString key;
    ASSERT_TRUE(kc::StringToKey(c.type, c.password, c.salt, c.params, key, errors).ok());
    EXPECT_EQ(ToHex(key), c.key);
  }
}

TEST(KerberosCrypto, RefusesIterationCountsBeyondTheBound) {
  ConfigurableObject errors;
  ByteString key;
  // 0x01000001 is 16777217, one more than 2^24. The count sets how much work the derivation costs,
  // so it is refused instead of being run.
  EXPECT_EQ(kc::StringToKey(17, "p", "s", FromHex("01000001"), key, errors),
            error::kInvalidParameter);
  // One byte is no count at all: the parameter has to be four bytes long.
  EXPECT_EQ(kc::StringToKey(17, "p", "s", FromHex("00"), key, errors), error::kInvalidParameter);
  EXPECT_EQ(kc::StringToKey(21, "p", "s", "", key, errors), error::kUnsupportedEncryptionType);
  EXPECT_EQ(errors.last_error_text(), "Unsupported encryption type.");
  EXPECT_EQ(kc::GetEncryptionTypeName(22), "Unknown");
}

TEST(KerberosCrypto, DerivesAndEncryptsAsRfc8009Shows) {
  // RFC 8009 appendix A: key derivation for usage 2, a 6-byte message with the given confounder,
  // and the checksum of 21 bytes.
  const struct {
    int type;
    const char* base;
    const char* kc;
    // Ke encrypts, Ki keys the integrity tag and Kc keys a bare checksum. For type 20 the lengths
    // differ: Ke has 32 bytes, Ki and Kc have 24.
    const char* ke;
    const char* ki;
    const char* confounder;
    // Confounder, message and tag in one string: 16 + 6 + 16 = 38 bytes for type 19, and 16 + 6 +
    // 24 = 46 for type 20.
    const char* ciphertext;
    const char* checksum;
  } kCases[] = {
      {19, "3705d96080c17728a0e800eab6e0d23c", "b31a018a48f54776f403e9a396325dc3",
       "9b197dd1e8c5609d6e67c3e37c62c72e", "9fda0e56ab2d85e1569a688696c26a6c",
       "7bca285e2fd4130fb55b1a5c83bc5b24",
       "84d7f30754ed987bab0bf3506beb09cfb55402cef7e6877ce99e247e52d16ed4421dfdf8976c",
       "d78367186643d67b411cba9139fc1dee"},
      {20, "6d404d37faf79f9df0d33568d320669800eb4836472ea8a026d16b7182460c52",
       "ef5718be86cc84963d8bbb5031e9f5c4ba41f28faf69e73d",
       "56ab22bee63d82d7bc5227f6773f8ea7a5eb1c825160c38312980c442e5c7e49",
       "69b16514e3cd8e56b82010d5c73012b622c4d00ffc23ed1f", "b80d3251c1f6471494256ffe712d0b9a",
       "4ed7b37c2bcac8f74f23c1cf07e62bc7b75fb3f637b9f559c7f664f69eab7b6092237526ea0d1f61cb20d69d10f"
       "2",
       "45ee791567eefca37f4ac1e0222de80d43c3bfa06699672a"},
  };
  ConfigurableObject errors;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const std::string base = FromHex(c.base);
    ByteString ke;
    ByteString ki;
    ByteString kc_key;
    ASSERT_TRUE(kc::DeriveEncryptionKeys(c.type, 2, base, ke, ki).ok());
    ASSERT_TRUE(kc::DeriveChecksumKey(c.type, 2, base, kc_key).ok());
    EXPECT_EQ(ToHex(ke), c.ke);
    EXPECT_EQ(ToHex(ki), c.ki);
    EXPECT_EQ(ToHex(kc_key), c.kc);
    ByteString ciphertext;
    // The confounder is passed in so that the output can be compared byte for byte; it is meant to
    // be random otherwise.
    ASSERT_TRUE(kc::Encrypt(c.type, FromHex("000102030405"), base, 2, ciphertext, errors,
                            FromHex(c.confounder))
                    .ok());
    EXPECT_EQ(ToHex(ciphertext), c.ciphertext);
    ByteString plaintext;
    ASSERT_TRUE(kc::Decrypt(c.type, ciphertext, base, 2, plaintext, errors).ok());
    EXPECT_EQ(ToHex(plaintext), "000102030405");
    // One block is too short to steal from.
    EXPECT_EQ(kc::Encrypt(c.type, "", base, 2, ciphertext, errors), error::kTooShortForStealing);
    ByteString checksum;
    // Starts at 0, so that the comparison below shows that the call has set it. For these two
    // types RFC 8009 gives the checksum the same number as the encryption type.
    int checksum_type = 0;
    ASSERT_TRUE(kc::ComputeChecksum(c.type, 2, base,
                                    FromHex("000102030405060708090a0b0c0d0e0f1011121314"), checksum,
                                    checksum_type)
                    .ok());
    EXPECT_EQ(ToHex(checksum), c.checksum);
    EXPECT_EQ(checksum_type, c.type);
  }
}

TEST(KerberosCrypto, RoundTripsAndCatchesTamperingInEveryType) {
  ConfigurableObject errors;
  for (const int type : {3, 17, 18, 19, 20, 23}) {
    SCOPED_TRACE(type);
    ByteString key;
    // rc4-hmac takes the password as UTF-16LE, and StringToKey leaves that conversion to its
    // caller. The length 4 is given because the string holds zero bytes.
    const std::string password = type == 23 ? std::string("p\0w\0", 4) : "pw";
    ASSERT_TRUE(kc::StringToKey(type, password, "EXAMPLE.COMalice", "", key, errors).ok());
    for (const std::string& message :
         {std::string("x"), std::string(16, 'm'), std::string(33, 'z')}) {
      ByteString ciphertext;
      ASSERT_TRUE(kc::Encrypt(type, message, key, 7, ciphertext, errors).ok());
      ByteString plaintext;
      ASSERT_TRUE(kc::Decrypt(type, ciphertext, key, 7, plaintext, errors).ok());
      // des-cbc-md5 keeps its padding; an aligned message gets eight zero bytes.
      EXPECT_TRUE(plaintext.StartsWith(message));
      // The DES confounder and MD5 sum fill whole 8-byte blocks, so the padding follows from the
      // message alone: 1 byte gets 7, 16 bytes get 8 and 33 bytes get 7.
      const size_t padding = type != 3 ? 0 : message.size() % 8 == 0 ? 8 : 8 - message.size() % 8;
      EXPECT_EQ(plaintext.size(), message.size() + padding);
      ByteString other;
      // Key usage 8 instead of 7 gives other derived keys, so the tag fails. des-cbc-md5 uses its
      // key directly and knows no usage, hence its success here.
      EXPECT_EQ(kc::Decrypt(type, ciphertext, key, 8, other, errors),
                type == 3 ? Status::Ok() : error::kIntegrityCheck);
      // Flips one bit of the last byte. This has to follow the decryptions above, which need the
      // ciphertext whole.
      ciphertext[ciphertext.size() - 1] ^= 1;
      EXPECT_EQ(kc::Decrypt(type, ciphertext, key, 7, other, errors), error::kIntegrityCheck);
      EXPECT_EQ(errors.last_error_text(), "Integrity check error.");
    }
    // Cut short, nothing is read past the input.
    ByteString plaintext;
    EXPECT_FALSE(kc::Decrypt(type, "short", key, 7, plaintext, errors).ok());
  }
}

// des-cbc-md5 and rc4-hmac rest on DES, RC4, MD4, MD5 and HMAC-MD5, which FIPS mode refuses; the
// AES types go on.
TEST(KerberosCrypto, MakesNoWeakTypeInFipsMode) {
  ConfigurableObject errors;
  ByteString des_key, rc4_key, aes_key;
  // Keys and ciphertexts are made while the weak types still work, so that the refusals below meet
  // valid input and can be put down to the mode alone.
  ASSERT_OK(kc::StringToKey(3, "pw", "EXAMPLE.COMalice", "", des_key, errors));
  ASSERT_OK(kc::StringToKey(23, "pw", "", "", rc4_key, errors));
  ByteString des_sealed, rc4_sealed;
  ASSERT_OK(kc::Encrypt(3, "message", des_key, 7, des_sealed, errors));
  ASSERT_OK(kc::Encrypt(23, "message", rc4_key, 7, rc4_sealed, errors));

  // From here until the flag is cleared nothing may leave the test: a failed ASSERT would return
  // early and leave FIPS mode on for the tests that follow. The results are therefore collected
  // first and judged afterwards.
  FipsMode = true;
  ByteString out, key;
  int checksum_type = 0;
  const Status kResults[] = {
      kc::StringToKey(3, "pw", "EXAMPLE.COMalice", "", key, errors),
      kc::StringToKey(23, "pw", "", "", key, errors),
      kc::Encrypt(3, "message", des_key, 7, out, errors),
      kc::Encrypt(23, "message", rc4_key, 7, out, errors),
      kc::Decrypt(3, des_sealed, des_key, 7, out, errors),
      kc::Decrypt(23, rc4_sealed, rc4_key, 7, out, errors),
      kc::ComputeChecksum(23, 7, rc4_key, "data", out, checksum_type),
  };
  const Status aes = kc::StringToKey(18, "pw", "EXAMPLE.COMalice", "", aes_key, errors);
  FipsMode = false;
  // A failure prints the index into kResults: 4, for example, is the decryption with des-cbc-md5.
  for (const Status& result : kResults)
    EXPECT_EQ(result, error::kFipsRefused) << &result - kResults;
  EXPECT_OK(aes);
}

TEST(KerberosCrypto, StealsAFullLastBlockAsRfc3962Asks) {
  // RFC 3962 appendix B, AES-128 under "chicken teriyaki" with a zero IV: a partial last block,
  // and whole ones, whose last two blocks are swapped all the same.
  const std::string input = FromHex(
      "4920776f756c64206c696b65207468652047656e6572616c20476175277320436869636b656e2c20706c656173"
      "652c20");
  const struct {
    // How many bytes of the input to encrypt. The output is just as long, since stealing adds no
    // padding. At 31 bytes the block starting 97687268 moves to the end and loses its last byte;
    // at 32 it stands there whole.
    size_t length;
    const char* output;
  } kCases[] = {
      {17, "c6353568f2bf8cb4d8a580362da7ff7f97"},
      {31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5"},
      {32, "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584"},
      {47,
       "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e"
       "39312523a78662d5be7fcbcc98ebf5"},
      {48,
       "97687268d6ecccc0c07b25e25ecfe5849dad8bbb96c4cdc03bc103e1a194bbd8"
       "39312523a78662d5be7fcbcc98ebf5a8"},
  };
  const std::string iv(16, '\0');
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    ByteString out;
    ASSERT_TRUE(MakeBlockMode(std::make_unique<Aes>("chicken teriyaki"), CipherMode::kCts,
                              CipherDirection::kEncrypt, iv, false)
                    ->Process(AsBytes(std::string_view(input).substr(0, c.length)), out, true)
                    .ok());
    EXPECT_EQ(ToHex(out), c.output);
  }
}

/// Runs ktutil in `dir` to write a keytab with one entry a case, and gives klist's key column.
std::vector<std::string> KtutilKeys(const test::TempDir& dir, const std::string& commands) {
  // The commands must end in a newline, as wkt is appended directly. The empty configuration keeps
  // the host's krb5.conf from changing the outcome.
  dir.Run("KRB5_CONFIG=/dev/null ktutil", commands + "wkt " + dir.Path("keys.keytab") + "\nq\n");
  const std::string listing =
      dir.Run("KRB5_CONFIG=/dev/null klist -kteK " + test::Quote(dir.Path("keys.keytab")));
  std::vector<std::string> keys;
  // klist -K prints a key as (0x...), and the group captures the digits alone. The encryption
  // type, also in parentheses, has no 0x and does not match.
  const std::regex key_column(R"(\(0x([0-9a-f]+)\))");
  for (std::sregex_iterator it(listing.begin(), listing.end(), key_column), end; it != end; ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

TEST(KerberosCrypto, MakesTheKeysThatKtutilMakes) {
  if (!test::HaveProgram("ktutil") || !test::HaveProgram("klist")) {
    PEER_MISSING("ktutil and klist (krb5-user) are needed");
  }
  const struct {
    int type;
    const char* principal;
    const char* salt_option;
    const char* salt;
  } kCases[] = {
      {17, "alice@EXAMPLE.COM", "", "EXAMPLE.COMalice"},
      {18, "alice/admin@EXAMPLE.COM", "", "EXAMPLE.COMaliceadmin"},
      {19, "HTTP/web.example.com@EXAMPLE.COM", "", "EXAMPLE.COMHTTPweb.example.com"},
      {20, "alice@EXAMPLE.COM", "", "EXAMPLE.COMalice"},
      {23, "alice@EXAMPLE.COM", "", ""},
      {18, "bob@EXAMPLE.COM", " -s OTHER.SALTbob", "OTHER.SALTbob"},
  };
  const std::string password = "Correct horse 7";
  std::string commands;
  for (const auto& c : kCases) {
    // The password goes on the line after addent, where ktutil's prompt reads it. The type is
    // passed by our own name for it, so this also checks that MIT knows that name.
    commands += std::string("addent -password -p ") + c.principal + " -k 1 -e " +
                std::string(kc::GetEncryptionTypeName(c.type)) + c.salt_option + "\n" + password +
                "\n";
  }
  test::TempDir dir;
  const std::vector<std::string> keys = KtutilKeys(dir, commands);
  // Keys and cases are paired by position, so a rejected entry would shift every later pair; the
  // test stops here instead.
  ASSERT_EQ(keys.size(), std::size(kCases));
  ConfigurableObject errors;
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(kCases[i].principal);
    const std::string material =
        kCases[i].type == 23 ? std::string(NtlmUnicode(password).view()) : password;
    ByteString key;
    // Empty parameters on our side and no count given to ktutil: equal keys also show that both
    // use the same default iteration count.
    ASSERT_TRUE(kc::StringToKey(kCases[i].type, material, kCases[i].salt, "", key, errors).ok());
    EXPECT_EQ(ToHex(key), keys[i]);
  }
}

}  // namespace
}  // namespace vellumark
