/*
 * Checks symmetric ciphers against published vectors, the openssl program, answers written into
 * tables, and one another. Many tests describe a set-up as a Recipe, which makes a fresh
 * SymmetricCipher for each run and feeds it through Init, then ProcessPartial for pieces, then
 * ProcessFinal, carrying unconsumed bytes from one call to the next. ExpectPair uses this to test
 * both directions, whole and split. Where no outside answer is at hand, the expected bytes are
 * built from a simpler mode such as ECB. Other tests hold a SymmetricCipher themselves to examine
 * state that outlives a call, or go below it to the in-place DES and AES routines and to AesXts.
 */
#include <bit>
#include <cstdint>
#include <string>

#include "core/string_util.h"
#include "crypto/cipher/aes.h"
#include "crypto/cipher/aes_xts.h"
#include "crypto/cipher/des.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "symmetric_support.h"

namespace vellumark {
namespace {

using enum CipherDirection;
using enum CipherEngineAlgorithm;
using enum PaddingMode;
using Mode = CipherMode;
using test::FromHex;
using test::Ramp;
using test::ReadRsp;
using test::TestVector;
using test::ToHex;

// An aggregate, filled in the order of its fields at the end: algorithm, key, IV, mode, padding,
// settings. It holds no cipher state, so one recipe can be run again and again, and in both
// directions.
struct Recipe {
  /// Passes `data` whole, or in pieces of `piece` bytes and an empty or short last one.
  Status Try(CipherDirection direction, std::string_view data, ByteString& out,
             size_t piece = SIZE_MAX) const {
    // A new cipher for each call keeps chaining values and buffered bytes of one run out of the
    // next.
    SymmetricCipher cipher;
    VM_TRY(cipher.Init(algorithm, key, iv, direction, mode, padding, settings));
    // Holds the bytes that ProcessPartial did not consume; they must come before the next piece or
    // the message would lose them.
    std::string waiting;
    // The default SIZE_MAX skips the loop, so the whole input goes to ProcessFinal. With 50 bytes
    // and pieces of 21, two pass here and 8 are left for the end; with pieces of 1, nothing is
    // left. A piece of 0 would never end the loop.
    for (; data.size() >= piece; data.remove_prefix(piece)) {
      waiting += data.substr(0, piece);
      std::string_view rest = waiting;
      VM_TRY(cipher.ProcessPartial(rest, out));
      // The view points into the string being assigned, so the remainder is copied to a temporary
      // first.
      waiting = std::string(rest);
    }
    // This runs even when nothing is left over, since padding and held-back blocks are settled
    // only at the end.
    return cipher.ProcessFinal(waiting.append(data), out);
  }

  // A failed status is reported without stopping the test, and the caller then compares whatever
  // output was produced before the failure.
  std::string Run(CipherDirection direction, std::string_view data, size_t piece = SIZE_MAX) const {
    ByteString out;
    EXPECT_OK(Try(direction, data, out, piece));
    return std::string(out.view());
  }

  void ExpectPair(std::string_view plaintext, std::string_view ciphertext) const {
    // One byte at a time makes the cipher gather blocks by itself, and 21 is no multiple of an 8-
    // or 16-byte block, so the split point moves within the block from piece to piece.
    for (const size_t piece : {SIZE_MAX, size_t{1}, size_t{21}}) {
      // The piece size is printed on failure, which tells a fault in the cipher from one in the
      // buffering. Hex keeps binary output readable.
      EXPECT_EQ(ToHex(Run(kEncrypt, plaintext, piece)), ToHex(ciphertext)) << piece;
      EXPECT_EQ(ToHex(Run(kDecrypt, ciphertext, piece)), ToHex(plaintext)) << piece;
    }
  }

  CipherEngineAlgorithm algorithm;
  std::string key;
  std::string iv;
  // Left out, this is kDefault. A bare {} in an initialiser bypasses the default written here and
  // gives the enumerator whose value is zero; the same holds for the padding below.
  Mode mode = Mode::kDefault;
  PaddingMode padding = kNoPadding;
  std::string settings;
};

/// The files differ in the case of their names, and in what they leave out.
std::string Field(const TestVector& v, const std::string& name) {
  // The first name that matches wins. A name that is absent gives an empty string rather than a
  // failure, so callers that need the field must check for it.
  for (const auto& field : v.fields) {
    if (EqualsNoCase(field.first, name)) return v.Bytes(field.first);
  }
  return "";
}

class Ciphers : public test::OnBothPaths {};
INSTANTIATE_ON_BOTH_PATHS(Ciphers);

// Runs each vector through ExpectPair, so an answer listed for one direction is tested in both.
TEST_P(Ciphers, MatchPublishedVectors) {
  const struct {
    CipherEngineAlgorithm algorithm;
    Mode mode;
    std::vector<std::string> files;
    // CFB without a setting is expected to match the 128-bit feedback file for AES; the 8-bit file
    // needs FeedbackSize=8.
    const char* settings = "";
  } kCases[] = {
      {kAes,
       Mode::kEcb,
       {"AES/ECB/ECBMMT128.rsp", "AES/ECB/ECBMMT192.rsp", "AES/ECB/ECBMMT256.rsp"}},
      {kAes,
       Mode::kCbc,
       {"AES/CBC/CBCMMT128.rsp", "AES/CBC/CBCMMT192.rsp", "AES/CBC/CBCMMT256.rsp"}},
      {kAes, Mode::kOfb, {"AES/OFB/OFBMMT192.rsp"}},
      {kAes, Mode::kCfb, {"AES/CFB/CFB128MMT256.rsp"}},
      {kAes, Mode::kCfb, {"AES/CFB/CFB8MMT128.rsp"}, "FeedbackSize=8"},
      {kAes, Mode::kCtr, {"AES/CTR/aes-128-ctr.txt", "AES/CTR/aes-256-ctr.txt"}},
      {kRijndael, Mode::kEcb, {"AES/ECB/ECBVarTxt128.rsp"}},
      {kTripleDes, Mode::kCbc, {"3DES/CBC/TCBCMMT2.rsp", "3DES/CBC/TCBCMMT3.rsp"}},
      {kTripleDes, Mode::kOfb, {"3DES/OFB/TOFBMMT3.rsp"}},
      {kDes,
       Mode::kEcb,
       {"3DES/ECB/TECBsubtab.rsp", "3DES/ECB/TECBvarkey.rsp", "3DES/ECB/TECBpermop.rsp"}},
      {kCast128, Mode::kEcb, {"CAST5/cast5-ecb.txt"}},
      {kCast128, Mode::kCbc, {"CAST5/cast5-cbc.txt"}},
      {kBlowfish, Mode::kEcb, {"Blowfish/bf-ecb.txt"}},
      {kBlowfish, Mode::kCfb, {"Blowfish/bf-cfb.txt"}},
      {kIdea, Mode::kEcb, {"IDEA/idea-ecb.txt"}},
      {kIdea, Mode::kOfb, {"IDEA/idea-ofb.txt"}},
  };
  for (const auto& c : kCases) {
    for (const std::string& file : c.files) {
      for (const TestVector& v : ReadRsp("ciphers/" + file)) {
        SCOPED_TRACE(v.where);
        std::string key;
        // The files give either one key or several parts. Absent names add nothing, so the parts
        // join in this order: three 8-byte values under KEY1, KEY2 and KEY3 make one 24-byte
        // Triple DES key.
        for (const char* name : {"KEY", "KEYs", "KEY1", "KEY2", "KEY3"}) key += Field(v, name);
        const std::string plaintext = Field(v, "PLAINTEXT");
        // Guards against a vacuous pass: if the field had another name, an empty plaintext would
        // be compared with an empty ciphertext.
        ASSERT_FALSE(plaintext.empty());
        // For ECB files the IV field is absent and comes through as an empty string, which Init
        // accepts.
        Recipe{c.algorithm, key, Field(v, "IV"), c.mode, kNoPadding, c.settings}.ExpectPair(
            plaintext, Field(v, "CIPHERTEXT"));
      }
    }
  }
}

// The in-place block routines, against openssl on whole blocks; a tail shorter than a block stays.
TEST(CryptDes, BlockRoutinesMatchOpenssl) {
  using Routine = void (*)(std::span<uint8_t>, std::string_view, std::string_view);
  // ECB has no IV, so the captureless lambdas drop the third argument and convert to the same
  // function pointer type as the CBC routines.
  const auto ecb_encrypt = [](std::span<uint8_t> d, std::string_view k, std::string_view) {
    CryptDesEcbEncrypt(d, k);
  };
  const auto ecb_decrypt = [](std::span<uint8_t> d, std::string_view k, std::string_view) {
    CryptDesEcbDecrypt(d, k);
  };
  // The Triple DES routines are given 8-, 16- and 24-byte keys. They are expected to act as single
  // DES, as two-key EDE and as three-key EDE, which is why des-cbc appears with both families.
  const struct {
    const char* cipher;
    std::string key;
    Routine encrypt, decrypt;
  } kCases[] = {
      {"des-ecb", Ramp(8, 7), ecb_encrypt, ecb_decrypt},
      {"des-cbc", Ramp(8, 7), CryptDesCbcEncrypt, CryptDesCbcDecrypt},
      {"des-cbc", Ramp(8, 7), CryptTripleDesCbcEncrypt, CryptTripleDesCbcDecrypt},
      {"des-ede-cbc", Ramp(16, 7), CryptTripleDesCbcEncrypt, CryptTripleDesCbcDecrypt},
      {"des-ede3-cbc", Ramp(24, 7), CryptTripleDesCbcEncrypt, CryptTripleDesCbcDecrypt},
  };
  const test::TempDir dir;
  // 43 bytes are five 8-byte blocks and a tail of 3; only the first 40 are given to openssl, which
  // runs with -nopad.
  const std::string message = Ramp(43, 1);
  const std::string iv = Ramp(8, 90);
  for (const auto& c : kCases) {
    SCOPED_TRACE(Concat(c.cipher, " with a key of ", c.key.size()).view());
    const std::string iv_option =
        std::string_view(c.cipher) == "des-ecb" ? "" : " -iv " + ToHex(iv);
    // Single DES lives in the legacy provider of OpenSSL 3. Naming a provider stops the default
    // one from loading by itself, so both are named.
    const std::string expected =
        dir.Run("openssl enc -provider legacy -provider default -nopad -" + std::string(c.cipher) +
                    " -K " + ToHex(c.key) + iv_option,
                message.substr(0, 40));
    std::string data = message;
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(data.data()), data.size());
    c.encrypt(bytes, c.key, iv);
    EXPECT_EQ(ToHex(data.substr(0, 40)), ToHex(expected));
    // The routines get the full 43 bytes and must leave the last 3 as they were.
    EXPECT_EQ(data.substr(40), message.substr(40));
    // Decryption works on the same buffer with the same IV, so it also shows that the routine did
    // not need the plaintext kept elsewhere.
    c.decrypt(bytes, c.key, iv);
    EXPECT_EQ(ToHex(data), ToHex(message));
  }
  // An empty IV counts as zeros.
  std::string zeros(8, '\0'), data = Ramp(16, 3), other = data;
  CryptTripleDesCbcEncrypt({reinterpret_cast<uint8_t*>(data.data()), data.size()}, Ramp(24), "");
  CryptTripleDesCbcEncrypt({reinterpret_cast<uint8_t*>(other.data()), other.size()}, Ramp(24),
                           zeros);
  EXPECT_EQ(data, other);
}

// 5003 bytes is a multiple of neither 8 nor 16, so PKCS #7 adds 5 bytes with either block size,
// for 5008 in all.
TEST_P(Ciphers, MatchOpensslOnALongMessage) {
  const test::TempDir dir;
  const std::string message = Ramp(5003);
  // The OFB entry asks for PKCS #7 although openssl pads no stream mode, so it passes only if the
  // engine leaves OFB output unpadded. CFB and CTR do pad, as AddsAndRemovesEachPadding expects.
  const std::pair<std::string, Recipe> kCases[] = {
      {"aes-256-cbc", {kAes, Ramp(32), Ramp(16, 200), Mode::kCbc, kPkcs7}},
      {"aes-128-ctr", {kAes, Ramp(16), Ramp(16, 240), Mode::kCtr}},
      {"aes-192-ofb", {kAes, Ramp(24), Ramp(16, 200), Mode::kOfb, kPkcs7}},
      {"des-cbc", {kDes, Ramp(8, 130), Ramp(8), Mode::kDefault, kPkcs7}},
      {"des-ede-cbc", {kTripleDes, Ramp(16, 130), Ramp(8), Mode::kCbc, kPkcs7}},
      {"rc2-cbc", {kRc2, Ramp(16, 130), Ramp(8), Mode::kCbc, kPkcs7}},
      {"rc2-40-cbc", {kRc2, Ramp(5, 130), Ramp(8), Mode::kCbc, kPkcs7}},
      {"rc4-40", {kRc4, Ramp(5, 130)}},
  };
  for (const auto& [name, recipe] : kCases) {
    SCOPED_TRACE(name);
    // RC4 takes no IV, so its option is left out altogether.
    const std::string iv = recipe.iv.empty() ? "" : " -iv " + ToHex(recipe.iv);
    const std::string sealed = dir.Run(
        "openssl enc -provider legacy -provider default -" + name + " -K " + ToHex(recipe.key) + iv,
        message);
    // On processors with 256-bit kernels, the 128-bit ones as well.
    for (const bool narrow : {false, true}) {
      platform::HideWideFeaturesForTesting(narrow);
      recipe.ExpectPair(message, sealed);
    }
    // The switch outlives the loop, which ends with it on; without this line, later tests in the
    // process would run with the wide features hidden. ExpectPair only uses EXPECT checks, so a
    // mismatch still gets here.
    platform::HideWideFeaturesForTesting(false);
  }
}

TEST_P(Ciphers, AesCbcOfMessagesSideBySideMatchesOpenssl) {
  // More messages than are in flight at once, ending in every order; one is encrypted in place.
  const size_t kBlocks[] = {0, 1, 9, 2, 17, 3, 8, 40, 1, 0, 5, 23, 7};
  // Message 4, of 17 blocks, has the same buffer for input and output.
  constexpr size_t kInPlace = 4;
  const test::TempDir dir;
  for (const size_t key_size : {16, 24, 32}) {
    SCOPED_TRACE(key_size);
    const std::string key = Ramp(key_size, 7 * key_size);
    std::vector<std::string> chains, messages, sealed;
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
      chains.push_back(Ramp(16, 3 * i));
      messages.push_back(Ramp(16 * kBlocks[i], 11 * i));
      // The in-place message starts as its own plaintext; the others get a zeroed buffer of the
      // right size, because the routine receives bare pointers and cannot grow a string.
      sealed.push_back(i == kInPlace ? messages[i] : std::string(messages[i].size(), '\0'));
    }
    // Pointers are taken only after all three vectors are full. A later push_back could reallocate
    // and move the strings, leaving pointers to short ones dangling.
    std::vector<CbcMessage> list;
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
      const std::string& in = i == kInPlace ? sealed[i] : messages[i];
      list.push_back({reinterpret_cast<uint8_t*>(chains[i].data()),
                      reinterpret_cast<const uint8_t*>(in.data()),
                      reinterpret_cast<uint8_t*>(sealed[i].data()), kBlocks[i]});
    }
    Aes(key).CbcEncryptMessages(list);

    for (size_t i = 0; i < std::size(kBlocks); ++i) {
      SCOPED_TRACE(i);
      // The IV is computed anew, since the call has already overwritten chains[i].
      const std::string expected =
          dir.Run("openssl enc -nopad -aes-" + std::to_string(8 * key_size) + "-cbc -K " +
                      ToHex(key) + " -iv " + ToHex(Ramp(16, 3 * i)),
                  messages[i]);
      EXPECT_EQ(ToHex(sealed[i]), ToHex(expected));
      // Each chain must end as the last ciphertext block, ready for the message to be continued. A
      // message of 0 blocks, such as the first, must leave its IV unchanged.
      const std::string last =
          expected.empty() ? Ramp(16, 3 * i) : expected.substr(expected.size() - 16);
      EXPECT_EQ(ToHex(chains[i]), ToHex(last));
    }
  }
}

TEST(Cipher, RareBlockCiphersGiveKnownAnswers) {
  const std::string aes_key = FromHex("2b3f4c92420bce57e3989dce43c2c7c5");
  const std::string pi =
      FromHex("3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8");
  const std::string zeros(16, '\0');
  // Two Rijndael rows also test how settings are read. The first finds a 192-bit block despite
  // lower case, spaces, an empty entry and other names. In the second the later 256 beats the
  // earlier 192, and the malformed entries after it change nothing: its 32-byte input would not
  // fill whole 24-byte blocks.
  const struct {
    CipherEngineAlgorithm algorithm;
    std::string key, settings, plaintext, ciphertext;
  } kCases[] = {
      // From nettle.
      {kTwofish, Ramp(16), "", Ramp(16, 128), "df388a83f4db353325af586c9e169970"},
      {kTwofish, Ramp(20), "", Ramp(16, 128), "2bd1d12599729c51acc14ca3fa11aa61"},
      {kTwofish, Ramp(32), "", Ramp(16, 128), "aac01e6af16b250ea62a11d2d66a03e5"},
      // Published.
      {kRijndael, aes_key, " blocksize = 192 ,,x=1,UseAESASM=1", pi.substr(0, 24),
       "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
      {kRijndael, aes_key, "BlockSize=192,BlockSize=256,BlockSize=,BlockSize=1=2", pi,
       "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
      {kTea, zeros, "TeaRounds=32", zeros.substr(8), "41ea3a0a94baa940"},
      {kXtea, Ramp(16), "TeaRounds=32,XTEAAlgorithm=1", "ABCDEFGH", "497df3d072612cb5"},
      {kXxtea, zeros, "", zeros.substr(8), "053704ab575d8c80"},
      // From the formulas, written out in Python.
      {kTea, Ramp(16, 128), "", "ABCDEFGH", "47a2c93ea71870f3"},
      {kXtea, Ramp(16, 128), "", "ABCDEFGH", "15890b38f1df5ea9"},
      {kXxtea, Ramp(16, 128), "BlockSize=160", Ramp(20),
       "356a57bc28c4d41dab8da44ccefee8403fa1ba9a"},
  };
  for (const auto& c : kCases) {
    Recipe{c.algorithm, c.key, "", Mode::kEcb, kNoPadding, c.settings}.ExpectPair(
        c.plaintext, FromHex(c.ciphertext));
  }
}

TEST(Cipher, StreamCiphersGiveKnownAnswers) {
  for (const std::string file : {"arc4", "rfc-6229-56", "rfc-6229-256"}) {
    for (const TestVector& v : ReadRsp("ciphers/ARC4/" + file + ".txt")) {
      // OFFSET is a position in the keystream. The test gets there by encrypting that many zero
      // bytes first and cutting their output off again.
      const std::string skipped(v.Int("OFFSET"), '\0');
      const std::string out =
          Recipe{kRc4, v.Bytes("KEY")}.Run(kEncrypt, skipped + v.Bytes("PLAINTEXT"), 21);
      EXPECT_EQ(out.substr(skipped.size()), v.Bytes("CIPHERTEXT")) << v.where;
    }
  }
  // RFC 7539's vectors, which releases of the file give with the 12-byte nonce of RFC 7539 or with
  // the 8-byte nonce of the original ChaCha, whose 64-bit block counter takes words 12 and 13 (low
  // half first). The engine's initial counter for an 8-byte nonce puts its high half into word 12
  // and its low half into word 13, so that block number's halves are swapped here.
  for (const TestVector& v : ReadRsp("ciphers/ChaCha20/rfc7539.txt")) {
    const std::string nonce = v.Bytes("NONCE");
    ASSERT_TRUE(nonce.size() == 12 || nonce.size() == 8) << v.where;
    uint64_t counter = std::stoull(v.Text("INITIAL_BLOCK_COUNTER"));
    // Rotating by 32 bits swaps the halves: block number 1 becomes 4294967296. The 12-byte nonce
    // needs no swap.
    if (nonce.size() == 8) counter = std::rotl(counter, 32);
    // The counter is written as a signed number, so one with its top bit set appears negative:
    // block number 2147483648 with an 8-byte nonce becomes -9223372036854775808.
    Recipe{kChaCha20, v.Bytes("KEY"),
           nonce,     {},
           {},        "ChaChaInitialCounter=" + std::to_string(static_cast<int64_t>(counter))}
        .ExpectPair(v.Bytes("PLAINTEXT"), v.Bytes("CIPHERTEXT"));
  }
  // The start of the second block, from nettle and libsodium.
  const struct {
    CipherEngineAlgorithm algorithm;
    size_t key_size, nonce_size;
    // Salsa20 expects a 24-byte nonce unless Salsa20Algorithm=0 is set, whereas ChaCha20 takes 8
    // bytes by default and needs ChaCha20Algorithm=1 for 24.
    std::string settings, ciphertext;
  } kCases[] = {
      {kSalsa20, 16, 8, "Salsa20Algorithm=0", "18e1c39faeb66bc097848c567d4d38a6"},
      {kSalsa20, 32, 8, "Salsa20Algorithm=0", "e53e1c2db8ff98ff4e10e699c572cb51"},
      {kSalsa20, 32, 8, "Salsa20Algorithm=0,SalsaRounds=12", "f74090bb8b358d65a92969f95e41ad5d"},
      {kSalsa20, 32, 8, "Salsa20Algorithm=0,SalsaRounds=8", "1b6615e38d058bac322ac20350bb7ccd"},
      {kSalsa20, 32, 24, "", "14f5abd22a7200c39185d6b2fd3f94e0"},
      {kChaCha20, 32, 24, "ChaCha20Algorithm=1", "14f8c7b31425bfd1473d4d756351ab5d"},
      {kChaCha20, 32, 8, "", "a4d1275b6c61c2d0c83b4782697787a4"},
      // The halves of this counter are swapped: libsodium calls it 2^32.
      {kChaCha20, 32, 8, "ChaChaInitialCounter=1", "357ae2eb316131569a943fcb967da614"},
  };
  for (const auto& c : kCases) {
    const Recipe recipe{c.algorithm, Ramp(c.key_size), Ramp(c.nonce_size, 64), {}, {}, c.settings};
    // Of 80 bytes, the first 64 are the first keystream block; the remaining 16 match only if the
    // block counter has advanced properly. Pieces of 27 make the block boundary fall inside a
    // piece.
    EXPECT_EQ(ToHex(recipe.Run(kEncrypt, Ramp(80, 128), 27).substr(64)), c.ciphertext)
        << c.settings;
  }
}

TEST(Cipher, StealsCiphertextAsRfc3962) {
  const Recipe recipe{kAes, "chicken teriyaki", "", Mode::kCts};
  const std::string text = "I would like the General Gau's Chicken, please, ";
  recipe.ExpectPair(text.substr(0, 17), FromHex("c6353568f2bf8cb4d8a580362da7ff7f97"));
  // The last two blocks are swapped even when the text fills them. The block starting 97687268
  // belongs to the first 16 plaintext bytes, yet it comes second here.
  recipe.ExpectPair(text.substr(0, 32),
                    FromHex("39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584"));
  // With 47 bytes that block stays in front, the full final block comes next, and the block
  // starting 39312523 is cut to 15 bytes and put last.
  recipe.ExpectPair(text.substr(0, 47), FromHex("97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b"
                                                "5549d2f838029e39312523a78662d5be7fcbcc98ebf5"));
}

TEST(Cipher, FeedsTheKeystreamBackInByteWiseOfb) {
  const Recipe ecb{kDes, Ramp(8), "", Mode::kEcb};
  std::string stream = Ramp(8, 50);
  // The string starts as the 8-byte register. On turn i it is 8 + i bytes long, so substr(i) is
  // its newest 8 bytes, one whole block; the first byte of their encryption is both the next
  // keystream byte and the next byte shifted in.
  for (int i = 0; i < 20; ++i) stream += ecb.Run(kEncrypt, stream.substr(i))[0];
  // Encrypting zeros yields the bare keystream, which follows the 8 register bytes.
  Recipe{kDes, Ramp(8), Ramp(8, 50), Mode::kOfb, kNoPadding, "FeedbackSize=8"}.ExpectPair(
      std::string(20, '\0'), stream.substr(8));
}

TEST(Cipher, CounterNeverCarriesIntoItsFirstByte) {
  // After 07ffffffffffffff the low seven bytes wrap to zero and the first stays 07; a full 64-bit
  // carry would give 08. ECB over both values is therefore the keystream that CTR should produce.
  const std::string counters = FromHex("07ffffffffffffff 0700000000000000");
  Recipe{kDes, Ramp(8), counters.substr(0, 8), Mode::kCtr}.ExpectPair(
      std::string(16, '\0'), Recipe{kDes, Ramp(8), "", Mode::kEcb}.Run(kEncrypt, counters));
}

TEST(Cipher, AddsAndRemovesEachPadding) {
  // Zero padding adds a whole block even after a full one. The ISO 10126 text lacks just one byte,
  // which must be the count; a shorter text would bring random filler that no fixed answer could
  // match.
  const struct {
    PaddingMode padding;
    std::string text, padded;
  } kCases[] = {
      {kPkcs7, "abcde", "6162636465030303"},
      {kPkcs7, "", "0808080808080808"},
      {kAnsiX923, "abcde", "6162636465000003"},
      {kZeroPadding, "abcdefgh", "61626364656667680000000000000000"},
      {kIso10126, "abcdefg", "6162636465666701"},
  };
  for (const auto& c : kCases) {
    for (const Mode mode : {Mode::kEcb, Mode::kCbc, Mode::kCfb, Mode::kCtr}) {
      // The expected ciphertext is the hand-padded text encrypted without padding, so only the
      // padding step can make the two differ. CFB and CTR are padded here as well.
      Recipe{kDes, Ramp(8), Ramp(8), mode, c.padding}.ExpectPair(
          c.text, Recipe{kDes, Ramp(8), Ramp(8), mode}.Run(kEncrypt, FromHex(c.padded)));
    }
  }
}

TEST(Cipher, UnpaddingTakesNoMoreThanABlockOfItsOwn) {
  const Recipe raw{kAes, Ramp(16)};
  for (const PaddingMode padding : {kPkcs7, kPkcs7Lenient}) {
    const Recipe padded{kAes, Ramp(16), "", Mode::kCbc, padding};
    ByteString out;
    // The plaintext is 32 bytes of 17, and so ends in 17 bytes that agree with a count of 17. It
    // must still be refused, because padding never exceeds the 16-byte block.
    EXPECT_EQ(padded.Try(kDecrypt, raw.Run(kEncrypt, std::string(32, 17)), out),
              error::kBadPadding);
  }
  // The output already ends in a byte that reads as a count of 1. Decrypting nothing must not take
  // it for padding and trim what an earlier call wrote.
  ByteString out = "earlier\1";
  // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
  EXPECT_OK((Recipe{kAes, Ramp(16), "", Mode::kCbc, kPkcs7Lenient}.Try(kDecrypt, "", out)));
  EXPECT_EQ(out, "earlier\1");
}

TEST(Cipher, StrictPkcs7LooksAtEveryPaddingByte) {
  // Each decrypts to "abcde" and three more bytes, or to nothing at all.
  const struct {
    const char* name;
    const char* block;
    bool strict, lenient;
  } kCases[] = {
      {"PKCS #7", "6162636465030303", true, true},
      {"zero padding", "6162636465000000", false, true},
      {"ISO 10126", "61626364657a9c03", false, true},
      {"ANSI X.923", "6162636465000003", false, true},
      {"a count of 0", "6162636465030300", false, true},
      {"a count above the block", "6162636465030309", false, false},
      {"an empty ciphertext", "", false, true},
  };
  const Recipe raw{kDes, Ramp(8), Ramp(8), Mode::kCbc};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string ciphertext = raw.Run(kEncrypt, FromHex(c.block));
    for (const PaddingMode padding : {kPkcs7, kPkcs7Lenient}) {
      ByteString out;
      const Status status =
          Recipe{kDes, Ramp(8), Ramp(8), Mode::kCbc, padding}.Try(kDecrypt, ciphertext, out);
      EXPECT_EQ(status.ok(), padding == kPkcs7 ? c.strict : c.lenient);
      if (!status.ok()) {
        EXPECT_EQ(status, error::kBadPadding);
      }
    }
  }
}

TEST(Cipher, CbcPassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const TestVector& v : test::ReadWycheproof("aes_cbc_pkcs5_test.json")) {
    SCOPED_TRACE(v.where);
    Recipe recipe{kAes, v.Bytes("key"), v.Bytes("iv"), Mode::kCbc, kPkcs7};
    // Anything not marked valid must be refused, and with the padding error in particular.
    if (v.Text("result") == "valid") {
      recipe.ExpectPair(v.Bytes("msg"), v.Bytes("ct"));
      continue;
    }
    ByteString out;
    EXPECT_EQ(recipe.Try(kDecrypt, v.Bytes("ct"), out), error::kBadPadding);
  }
}

TEST(Cipher, RefusesWhatDoesNotFit) {
  // Fixes which error each misfit gives, in both directions. The one accepted row shows that ECB
  // does not mind an IV of the wrong length. Ciphertext stealing refuses exactly one block, as it
  // needs more than 16 bytes.
  const struct {
    Recipe recipe;
    size_t size;
    Status status;
  } kCases[] = {
      {{CipherEngineAlgorithm{18}, Ramp(16)}, 16, error::kUnknownAlgorithm},
      {{kAes, Ramp(20)}, 16, error::kBadKeyLength},
      {{kRc4, ""}, 16, error::kBadKeyLength},
      {{kRc2, Ramp(17)}, 16, error::kBadKeyLength},
      {{kAes, Ramp(16), Ramp(8)}, 16, error::kBadBlockSize},
      {{kAes, Ramp(16), Ramp(3), Mode::kEcb}, 16, Status::Ok()},
      {{kAes, Ramp(16)}, 20, error::kIncompleteBlock},
      {{kAes, Ramp(16), "", Mode::kCts}, 16, error::kTooShortForStealing},
      {{kAes, Ramp(16), Ramp(12), Mode::kGcm}, 16, error::kUnsupportedCipherMode},
      {{kDes, Ramp(8), "", Mode::kXts}, 16, error::kUnsupportedCipherMode},
      {{kAes, Ramp(16), "", Mode::kXts}, 16, error::kBadKeyLength},
      {{kAes, Ramp(32), "", Mode::kXts}, 15, error::kIncompleteBlock},
      {{kAes, Ramp(32), "", Mode::kXts, {}, "AESXTSDataUnitLength=8"}, 16, error::kBadBlockSize},
      {{kAesGcm, Ramp(16), Ramp(12), Mode::kCbc}, 16, error::kUnknownAlgorithm},
      {{kAesGcm, Ramp(16)}, 16, error::kFailed},
      {{kAesOcb, Ramp(16), Ramp(16)}, 16, error::kBadBlockSize},
      {{kRijndael, Ramp(16), "", {}, {}, "BlockSize=200"}, 16, error::kBadBlockSize},
      {{kXxtea, Ramp(16), "", {}, {}, "BlockSize=0"}, 16, error::kBadBlockSize},
      {{kChaCha20, Ramp(32), Ramp(10)}, 16, error::kBadStreamNonce},
      {{kSalsa20, Ramp(32), Ramp(8)}, 16, error::kBadStreamNonce},
      {{kSalsa20, Ramp(16), Ramp(24)}, 16, error::kBadStreamKey},
      {{kSalsa20, Ramp(32), Ramp(24), {}, {}, "SalsaRounds=10"}, 16, error::kBadRoundCount},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    for (const CipherDirection direction : {kEncrypt, kDecrypt}) {
      ByteString out;
      EXPECT_EQ(c.recipe.Try(direction, Ramp(c.size), out), c.status);
      // A refusal must leave no partial output behind, and the accepted row must produce some.
      EXPECT_EQ(out.empty(), !c.status.ok());
    }
  }
}

TEST(Cipher, KeepsItsChainAndItsIvButNoRefusedKey) {
  const std::string expected = Recipe{kAes, Ramp(16), Ramp(16, 9)}.Run(kEncrypt, Ramp(32));
  SymmetricCipher cipher;
  // The second round passes an empty IV to the same object and expects the same ciphertext, so
  // Init has to keep the IV given before and start again from it, not from the chain left by the
  // last message.
  for (const std::string& iv : {Ramp(16, 9), std::string()}) {
    ByteString out;
    ASSERT_OK(cipher.Init(kAes, Ramp(16), iv, kEncrypt));
    EXPECT_OK(cipher.ProcessFinal(Ramp(16), out));
    // The second half continues the chain across ProcessFinal: two calls of 16 bytes must equal
    // one of 32.
    EXPECT_OK(cipher.ProcessFinal(Ramp(16, 16), out));
    EXPECT_EQ(out, expected);
  }
  ByteString out;
  EXPECT_EQ(cipher.Init(kAes, Ramp(5), "", kEncrypt), error::kBadKeyLength);
  // After the refused key the cipher must not carry on with the one that worked before.
  EXPECT_EQ(cipher.ProcessFinal(Ramp(16), out), error::kFailed);
}

// A copy made in the middle of a message goes on with it as the original does, whatever the mode
// holds back: part of a block, part of a keystream block, the feedback register.
TEST(Cipher, CopyGoesOnWithTheMessage) {
  const Recipe kCases[] = {
      {kAes, Ramp(16), Ramp(16, 9), Mode::kCbc, kPkcs7},
      {kAes, Ramp(16), Ramp(16, 9), Mode::kCtr},
      {kAes, Ramp(16), Ramp(16, 9), Mode::kCts},
      {kDes, Ramp(8), Ramp(8, 9), Mode::kCfb, kNoPadding, "FeedbackSize=8"},
      {kRc4, Ramp(16)},
      {kChaCha20, Ramp(32), Ramp(12)},
  };
  const std::string message = Ramp(77, 3);
  for (const Recipe& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    for (const CipherDirection direction : {kEncrypt, kDecrypt}) {
      const std::string input = direction == kEncrypt ? message : c.Run(kEncrypt, message);
      SymmetricCipher original, copy;
      ASSERT_OK(original.Init(c.algorithm, c.key, c.iv, direction, c.mode, c.padding, c.settings));
      ByteString head;
      // 37 bytes end in the middle of a block for both sizes: 2 * 16 + 5 and 4 * 8 + 5.
      std::string_view rest = std::string_view(input).substr(0, 37);
      ASSERT_OK(original.ProcessPartial(rest, head));
      ASSERT_OK(copy.Assign(original));
      // ProcessPartial moved the view past what it consumed, so the remainder goes in front of the
      // unread input. Both ciphers get the same tail.
      const std::string tail = std::string(rest) + input.substr(37);
      ByteString from_original = head, from_copy = head;
      // The original finishes first; if the copy shared its state, the copy's output would now go
      // wrong.
      ASSERT_OK(original.ProcessFinal(tail, from_original));
      ASSERT_OK(copy.ProcessFinal(tail, from_copy));
      EXPECT_EQ(ToHex(from_copy),
                ToHex(direction == kEncrypt ? c.Run(kEncrypt, message) : message));
      EXPECT_EQ(from_copy, from_original);
    }
  }

  // The message of an authenticated cipher is not copied.
  SymmetricCipher gcm, copy;
  ASSERT_OK(gcm.Init(kAesGcm, Ramp(16), Ramp(12), kEncrypt));
  ByteString out;
  // The assignment itself succeeds, but the copy is left without a message and fails on use, while
  // the source can still finish its own.
  ASSERT_OK(copy.Assign(gcm));
  EXPECT_EQ(copy.ProcessFinal("data", out), error::kFailed);
  EXPECT_OK(gcm.ProcessFinal("data", out));
}

TEST(Aes, ProcessesWholeMessagesInPlace) {
  const std::string key = Ramp(24), text = Ramp(20, 100);
  ByteString data = text;
  EXPECT_OK(Aes::CfbEncrypt(data, key, {}));
  EXPECT_EQ(data, (Recipe{kAes, key, "", Mode::kCfb}.Run(kEncrypt, text)));
  EXPECT_OK(Aes::CfbDecrypt(data, key, {}));
  // The call above restored the 20-byte text, which grows to 32 bytes here and must shrink back to
  // 20 on decryption.
  EXPECT_OK(Aes::EcbEncryptPadded(data, key));
  EXPECT_EQ(data, (Recipe{kAes, key, "", Mode::kEcb, kPkcs7}.Run(kEncrypt, text)));
  EXPECT_OK(Aes::EcbDecryptPadded(data, key));
  EXPECT_EQ(data, text);
  data = Recipe{kAes, key, "", Mode::kEcb}.Run(kEncrypt, Ramp(16, 100));
  // A block encrypted without padding must not be accepted as a padded message.
  EXPECT_EQ(Aes::EcbDecryptPadded(data, key), error::kBadPadding);
}

// One Init serves both directions. ASSERT needs a function returning void, and a failure leaves
// only this helper, so the caller goes on with its next vector.
void ExpectXtsUnit(const std::string& key, int64_t number, const std::string& plaintext,
                   const std::string& ciphertext) {
  AesXts xts;
  ASSERT_OK(xts.Init(key));
  ByteString data = plaintext;
  EXPECT_OK(xts.EncryptDataUnit(data.mutable_bytes(), number));
  EXPECT_EQ(data, ciphertext);
  EXPECT_OK(xts.DecryptDataUnit(data.mutable_bytes(), number));
  EXPECT_EQ(data, plaintext);
}

TEST(AesXts, MatchesNist) {
  for (const std::string bits : {"128", "256"}) {
    for (const TestVector& v :
         ReadRsp("ciphers/AES/XTS/tweak-dataunitseqno/XTSGenAES" + bits + ".rsp")) {
      SCOPED_TRACE(v.where);
      // The length is in bits, and the interface takes whole bytes; a unit of 130 bits, for
      // example, is passed over.
      if (v.Int("DataUnitLen") % 8 != 0) continue;
      ExpectXtsUnit(v.Bytes("Key"), v.Int("DataUnitSeqNumber"), v.Bytes("PT"), v.Bytes("CT"));
    }
  }
}

TEST(AesXts, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const TestVector& v : test::ReadWycheproof("aes_xts_test.json")) {
    SCOPED_TRACE(v.where);
    Block128 number;
    // The tweak is set as a raw 16-byte block instead of an integer. The copy fills only as many
    // bytes as the iv has.
    v.Bytes("iv").copy(reinterpret_cast<char*>(number.data()), number.size());
    ByteString data = v.Bytes("msg");
    // The order matters: the first pass turns the buffer into ciphertext in place, and the second
    // decrypts that same buffer.
    for (const CipherDirection direction : {kEncrypt, kDecrypt}) {
      AesXts xts;
      ASSERT_OK(xts.Init(v.Bytes("key"), direction));
      xts.SetDataUnitNumber(number);
      EXPECT_OK(xts.Process(data.bytes(), data.mutable_bytes().data(), true));
      EXPECT_EQ(data, v.Bytes(direction == kEncrypt ? "ct" : "msg"));
    }
  }
}

TEST(AesXts, StreamsThroughDataUnitsWhereverItIsSplit) {
  // 229 bytes: three full data units and one of 37, which is two blocks and 5 bytes and so needs
  // ciphertext stealing.
  const std::string message = Ramp(3 * 64 + 37);
  AesXts xts;
  ASSERT_OK(xts.Init(Ramp(64)));
  ByteString expected;
  for (size_t unit = 0; unit < 4; ++unit) {
    ByteString data = message.substr(64 * unit, 64);
    // The units are numbered 5, 6, 7 and 8, the sequence that an initial tweak of 5 should produce
    // when the stream crosses a unit boundary.
    EXPECT_OK(xts.EncryptDataUnit(data.mutable_bytes(), 5 + unit));
    expected.Append(data);
  }
  // Built unit by unit above, the expected text must also come out of one stream, including pieces
  // of 21 bytes that straddle the 64-byte boundaries.
  Recipe{kAes, Ramp(64), "", Mode::kXts, {}, "AESXTSInitialTweak=5,AESXTSDataUnitLength=64"}
      .ExpectPair(message, expected);
}

}  // namespace
}  // namespace vellumark
