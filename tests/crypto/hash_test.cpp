/*
 * Checks digests, MACs, key derivations and password hashes against published vectors, fixed
 * values and the output of openssl and Python. Vector tests read records from a data file and hash
 * the message, often both in one call and in pieces through UpdateInPieces. Tests against a tool
 * collect many results in one string, feed the tool the same inputs in the same order, and compare
 * once at the end. Many tests reuse one object over several messages, so a state that Final failed
 * to reset shows up as a wrong result for the next message. The process-wide WipeFlag is shared
 * state, which its test must put back.
 */
#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/chacha20_poly1305.h"
#include "crypto/cipher/des.h"
#include "crypto/cipher/umac.h"
#include "crypto/hash/argon2.h"
#include "crypto/hash/blake2b.h"
#include "crypto/hash/hmac.h"
#include "crypto/hash/pbkdf2.h"
#include "crypto/provider/hash_names.h"
#include "crypto/wiped.h"
#include "symmetric_support.h"

namespace vellumark {
namespace {

using enum DigestAlgorithm;
using test::Ramp;
using test::ReadRsp;
using test::TestVector;
using test::ToHex;

// Len counts bits, so a Len of 24 keeps 3 bytes. The cut matters for a Len of 0, which must give
// an empty message whatever Msg holds.
std::string Message(const TestVector& v) { return v.Bytes("Msg").substr(0, v.Int("Len") / 8); }

/// In pieces that start and end on every side of a block boundary.
template <typename Hash>
void UpdateInPieces(Hash& hash, std::string_view data) {
  // The sizes run 0, 1, 6, 31, 156, 195, 97 and so on, so the first Update gets an empty piece.
  // The step would stay for good only at 73, which a start from 0 does not reach, so the loop
  // ends. Empty data makes no Update call at all.
  for (size_t size = 0; !data.empty(); size = (size * 5 + 1) % 293) {
    hash.Update(data.substr(0, size));
    // substr stops at the end of the data by itself, but remove_prefix must not be given more than
    // is left, hence the min for the last piece.
    data.remove_prefix(std::min(size, data.size()));
  }
}

// Adds nothing of its own: it gives the TEST_P cases below, Poly1305's among them, a fixture that
// runs them once for each parameter, while the plain TEST cases run once.
class Digests : public test::OnBothPaths {};
INSTANTIATE_ON_BOTH_PATHS(Digests);

TEST_P(Digests, MatchPublishedVectorsWholeAndInPieces) {
  const std::pair<DigestAlgorithm, std::string> kFiles[] = {
      {kSha1, "SHA1/SHA1"},
      {kSha224, "SHA2/SHA224"},
      {kSha256, "SHA2/SHA256"},
      {kSha384, "SHA2/SHA384"},
      {kSha512, "SHA2/SHA512"},
      {kSha512_224, "SHA2/SHA512_224"},
      {kSha512_256, "SHA2/SHA512_256"},
      {kSha3_224, "SHA3/SHA3_224"},
      {kSha3_256, "SHA3/SHA3_256"},
      {kSha3_384, "SHA3/SHA3_384"},
      {kSha3_512, "SHA3/SHA3_512"},
  };
  for (const auto& [algorithm, stem] : kFiles) {
    // One object serves both files of an algorithm, so Final has to leave it ready for a new
    // message of the same algorithm.
    Digest digest(algorithm);
    for (const char* kind : {"ShortMsg.rsp", "LongMsg.rsp"}) {
      for (const TestVector& v : ReadRsp("hashes/" + stem + kind)) {
        const std::string message = Message(v);
        ASSERT_EQ(ToHex(Digest::Hash(algorithm, message)), v.Text("MD")) << v.where;
        UpdateInPieces(digest, message);
        ASSERT_EQ(ToHex(digest.Final()), v.Text("MD")) << v.where;
      }
    }
  }
}

TEST(Digest, MatchesOpensslAtThePaddingBoundaries) {
  const test::TempDir dir;
  const std::pair<DigestAlgorithm, std::string> kCases[] = {
      {kMd4, "-md4"},
      {kMd5, "-md5"},
      {kRipemd160, "-ripemd160"},
      {kShake128, "-shake128 -xoflen 32"},
      {kShake256, "-shake256 -xoflen 64"},
  };
  for (const auto& [algorithm, option] : kCases) {
    std::string files, ours;
    // MD4, MD5 and RIPEMD-160 pad with one byte and an 8-byte length: 55 + 1 + 8 fills a block of
    // 64, and 56 needs a second one. SHAKE256 takes 136 bytes a block and SHAKE128 takes 168, so
    // at 135 and 167 the whole padding falls into a single byte.
    for (const size_t size : {0, 1, 55, 56, 63, 64, 135, 136, 167, 168, 1000}) {
      files += " " + dir.Write(std::to_string(size), Ramp(size));
      ours += Digest::Hash(algorithm, Ramp(size)).view();
    }
    // Naming the legacy provider stops openssl from loading the default one by itself, so both are
    // named. With -binary the digests come out one after another in the order of the files, as
    // ours are joined.
    EXPECT_EQ(
        ToHex(ours),
        ToHex(dir.Run("openssl dgst -provider legacy -provider default -binary " + option + files)))
        << option;
  }
}

// The vector kernel schedules the next two blocks while it hashes these when one call brings three
// or more, and schedules an odd last block twice; words of all ones carry through every addition.
// Every count of whole blocks up to nine, and with a last block that needs a second for the length.
TEST_P(Digests, Sha512MatchesOpensslAtEveryBlockCount) {
  const test::TempDir dir;
  for (const auto& [algorithm, option] : {std::pair{kSha512, "-sha512"}, {kSha384, "-sha384"}}) {
    std::string files, ours;
    for (const char fill : {'\0', '\xff', 'r'}) {
      // The sizes go 0, 112, 128, 240, 256 up to 1152. At 112 bytes past a block boundary, the
      // padding byte and the 16-byte length make 129, one more than the block holds.
      for (size_t size = 0; size <= 9 * 128; size += size % 128 == 0 ? 112 : 16) {
        const std::string data = fill == 'r' ? Ramp(size, size) : std::string(size, fill);
        // The length of the list so far serves as the file name. It grows with every file, so no
        // name comes twice, even though the sizes repeat for the next fill.
        files += " " + dir.Write(std::to_string(files.size()), data);
        ours += Digest::Hash(algorithm, data).view();
      }
    }
    EXPECT_EQ(ToHex(ours), ToHex(dir.Run(std::string("openssl dgst -binary ") + option + files)))
        << option;
  }
}

TEST(Digest, KnowsTheRareAlgorithms) {
  // MD2 as nettle computes it.
  EXPECT_EQ(ToHex(Digest::Hash(kMd2, "")), "8350e5a3e24c153df2275c9f80692773");
  // MD2 works on blocks of 16 bytes and pads with bytes that hold the pad's length: 15 bytes get a
  // single one, and 200 get eight.
  EXPECT_EQ(ToHex(Digest::Hash(kMd2, Ramp(15))), "5e8d0d6f6f8e07c226ae9dd32609035a");
  EXPECT_EQ(ToHex(Digest::Hash(kMd2, Ramp(200))), "c3b69aeecb7710b20fa0524ef1bf552d");
  // The result is the MD5 and the SHA-1 of the same message end to end, 16 + 20 = 36 bytes.
  EXPECT_EQ(ToHex(Digest::Hash(kMd5Sha1, "abc")),
            "900150983cd24fb0d6963f7d28e17f72a9993e364706816aba3e25717850c26c9cd0d89d");

  Digest keccak(kSha3_256);
  keccak.SetKeccakPadding(true);
  keccak.Update("dropped");
  // Compute discards the pending "dropped" but keeps the padding choice: this is Keccak-256 of the
  // empty message, which differs from its SHA3-256.
  EXPECT_EQ(ToHex(keccak.Compute("")),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

// The stand-in for the system's one-shot knows SHA-1 by that one spelling alone.
TEST(Digest, PlatformHashKnowsOnlySha1) {
  ByteString digest = "kept";
  EXPECT_OK(PlatformHash("abc", "SHA1", digest));
  EXPECT_EQ(ToHex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  for (const char* name : {"sha1", "SHA-1", "SHA256", ""}) {
    // The output is filled beforehand to show that a refused name leaves it untouched.
    ByteString other = "kept";
    EXPECT_EQ(PlatformHash("abc", name, other), kPlatformHashUnsupported) << name;
    EXPECT_EQ(other, "kept");
  }
}

TEST(Digest, CopyContinuesOnItsOwn) {
  // Without an algorithm given, a Digest is SHA-1: the value expected below is the SHA-1 of "abc".
  // Had the copy shared its state with the original, the "x" would have got into it.
  Digest original;
  original.Update("ab");
  Digest copy = original;
  original.Update("x");
  copy.Update("c");
  EXPECT_EQ(ToHex(copy.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, RefusesUnknownAlgorithms) {
  Digest digest;
  EXPECT_OK(digest.InitByName("sha-512/256"));
  for (const char* name : {"SHA3-256", "", " MD5"})
    EXPECT_EQ(digest.InitByName(name), error::kUnknownAlgorithm) << name;
  // The three refusals above must not disturb the algorithm that the earlier InitByName set.
  EXPECT_EQ(digest.algorithm(), kSha512_256);
  EXPECT_EQ(Digest::GetDigestSize(DigestAlgorithm{18}), 0u);
  EXPECT_EQ(Digest::GetDigestSize(DigestAlgorithm{-1}), 0u);
  // For a value that is no algorithm, the size query answers 0, while Init throws instead of
  // returning a status.
  EXPECT_THROW(digest.Init(DigestAlgorithm{18}), std::invalid_argument);
}

TEST(Digest, HasNamesForTheSigningCode) {
  const std::pair<const char*, std::string_view> kCases[] = {
      {"sha-1", "SHA1"},
      {"Sha-384", "SHA384"},
      {"md160", "RIPEMD160"},
      {"sha3-256", "SHA3_256"},
      {"keccak512", "KECCAK512"},
      {"sha-3-256", ""},
      {"", ""},
  };
  // Each name goes to an id and back, which folds spellings into one. An unknown name still yields
  // an id, and the name of that id is empty. These names are not those of InitByName, which
  // refuses "SHA3-256".
  for (const auto& [name, canonical] : kCases) {
    EXPECT_EQ(HashNames::GetHashAlgorithmName(HashNames::GetHashAlgorithmId(name)), canonical);
  }
  EXPECT_EQ(HashNames::GetHashAlgorithmId("keccak512"), CryptoAlgorithmId::kKeccak512);
  // An id that is real but stands for a MAC, not a bare hash, has no hash name either.
  EXPECT_EQ(HashNames::GetHashAlgorithmName(CryptoAlgorithmId::kHmacSha1), "");
  ByteString digest;
  EXPECT_OK(HashNames::HashData("md5", "abc", digest));
  EXPECT_EQ(ToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HashNames::HashData("md6", "abc", digest), error::kUnsupportedHashAlgorithm);
}

TEST(Shake, SqueezesAnyLength) {
  for (const int bits : {128, 256}) {
    Shake shake(bits);
    for (const TestVector& v : ReadRsp(Concat("hashes/SHAKE/SHAKE", bits, "VariableOut.rsp"))) {
      shake.Update(v.Bytes("Msg"));
      // The length goes to Final, not to the constructor, so one object gives outputs of different
      // lengths in turn. Outputlen is in bits.
      ASSERT_EQ(ToHex(shake.Final(v.Int("Outputlen") / 8)), v.Text("Output")) << v.where;
    }
  }
}

TEST(Hmac, MatchesTheRfcsForMessageAfterMessage) {
  const std::pair<DigestAlgorithm, std::string> kFiles[] = {
      {kMd5, "2202-md5"},       {kSha1, "2202-sha1"},     {kRipemd160, "2286-ripemd160"},
      {kSha224, "4231-sha224"}, {kSha256, "4231-sha256"}, {kSha384, "4231-sha384"},
      {kSha512, "4231-sha512"},
  };
  for (const auto& [algorithm, stem] : kFiles) {
    for (const TestVector& v : ReadRsp("HMAC/rfc-" + stem + ".txt")) {
      Hmac hmac(algorithm, v.Bytes("Key"));
      hmac.Update("dropped");
      // Compute starts over, so the pending "dropped" must not reach the tag. The key outlives
      // both Compute and Final: the pieces that follow are authenticated without setting it again.
      EXPECT_EQ(ToHex(hmac.Compute(v.Bytes("Msg"))), v.Text("MD")) << v.where;
      UpdateInPieces(hmac, v.Bytes("Msg"));
      EXPECT_EQ(ToHex(hmac.Final()), v.Text("MD")) << v.where;
    }
  }
}

TEST(Hmac, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const TestVector& v : test::ReadWycheproof("hmac_sha256_test.json")) {
    const ByteString mac = Hmac(kSha256, v.Bytes("key")).Compute(v.Bytes("msg"));
    // The comparison must come out true exactly for the valid vectors, so a forged tag that
    // matched would fail too. Tags may be truncated: a tagSize of 128 compares the first 16 bytes.
    EXPECT_EQ(mac.view().substr(0, v.Int("tagSize") / 8) == v.Bytes("tag"),
              v.Text("result") == "valid")
        << v.where;
  }
}

TEST(Pbkdf2, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const TestVector& v : test::ReadWycheproof("pbkdf2_hmacsha256_test.json")) {
    ByteString key;
    EXPECT_OK(Pbkdf2::Derive(kSha256, v.Bytes("password"), v.Bytes("salt"), v.Int("iterationCount"),
                             v.Int("dkLen"), key));
    EXPECT_EQ(ToHex(key), v.Text("dk")) << v.where;
  }
}

TEST(Pbkdf2, MatchesRfc6070AndKeepsItsLimits) {
  ByteString key;
  // SHA-1 yields 20 bytes a block, so a key of 25 takes two blocks, the second cut to 5 bytes.
  EXPECT_OK(Pbkdf2::Derive(kSha1, "passwordPASSWORDpassword",
                           "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25, key));
  EXPECT_EQ(ToHex(key), "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
  // The limit is 29 blocks of the hash's output: 580 bytes pass for SHA-1, and 581 would need a
  // thirtieth. A count of zero iterations is an error, not a key made without work.
  EXPECT_OK(Pbkdf2::Derive(kSha1, "p", "s", 1, 29 * 20, key));
  EXPECT_EQ(Pbkdf2::Derive(kSha1, "p", "s", 1, 29 * 20 + 1, key), error::kOutOfMemory);
  EXPECT_EQ(Pbkdf2::Derive(kSha1, "p", "s", 0, 20, key), error::kOutOfRange);
}

TEST(Blake2b, MatchesPublishedVectors) {
  Blake2b hash;
  for (const TestVector& v : ReadRsp("hashes/blake2/blake2b.txt")) {
    UpdateInPieces(hash, Message(v));
    EXPECT_EQ(ToHex(hash.Final()), v.Text("MD")) << v.where;
  }
}

TEST(Blake2b, KeyedAgreesWithPython) {
  // Keys of each length that the parameter block allows, over messages around the block size:
  // empty, where the key block is the last one, and one that fills the second block exactly.
  std::string input, ours;
  for (const size_t key_size : {1, 32, 64}) {
    for (const size_t message_size : {0, 1, 127, 128, 129, 300}) {
      const std::string key = Ramp(key_size, 3), message = Ramp(message_size, 7);
      for (const size_t digest_size : {size_t{20}, Blake2b::kMaxSize}) {
        Blake2b hash(digest_size);
        ASSERT_OK(hash.SetKey(key));
        UpdateInPieces(hash, message);
        // Each case adds two lines to ours but one to the input, which is why the script prints
        // every digest twice.
        ours += ToHex(hash.Final()) + "\n";
        // The key stays for the next message.
        hash.Update(message);
        ours += ToHex(hash.Final()) + "\n";
        // The dash stands for an empty message: split would drop an empty field, and the script
        // would fail to unpack three values.
        input += ToHex(key) + " " + (message.empty() ? "-" : ToHex(message)) + " " +
                 std::to_string(digest_size) + "\n";
      }
    }
  }
  const std::string theirs = test::TempDir().Python(
      "import hashlib, sys\n"
      "for line in sys.stdin:\n"
      "  key, message, size = line.split()\n"
      "  message = b'' if message == '-' else bytes.fromhex(message)\n"
      "  digest = hashlib.blake2b(message, key=bytes.fromhex(key), digest_size=int(size))\n"
      "  print(digest.hexdigest())\n"
      "  print(digest.hexdigest())\n",
      input);
  EXPECT_EQ(ours, theirs);

  Blake2b hash;
  EXPECT_EQ(hash.SetKey(std::string(Blake2b::kMaxKeySize + 1, 'k')), error::kBadKeyLength);
  // An empty key is accepted and means plain BLAKE2b, as the digest of "abc" shows. The refused
  // key before it leaves the object usable.
  ASSERT_OK(hash.SetKey(""));
  hash.Update("abc");
  EXPECT_EQ(ToHex(hash.Final()).substr(0, 16), "ba80a53f981c4d0d");
}

// A password buffer must not leave its bytes behind in memory that it gives up, even with the
// process-wide WipeFlag off: not when it is cleared, not when it outgrows its inline buffer.
TEST(WipedByteString, ZeroesWhatItGivesUpWhateverWipeFlagSays) {
  // With the flag on, a plain string would wipe as well, and the checks below would prove nothing
  // about this type.
  ASSERT_FALSE(WipeFlag());
  WipedByteString cleared("password");
  // The pointer leads into the string object itself as long as the text fits inline, so the bytes
  // can still be looked at after the string has given them up.
  const char* inline_bytes = cleared.data();
  cleared.Clear();
  EXPECT_EQ(std::string_view(inline_bytes, 8), std::string(8, '\0'));

  WipedByteString grown("password");
  inline_bytes = grown.data();
  // The text grows to 208 bytes, too many for the inline buffer, so it moves elsewhere and the old
  // place must be zeroed.
  grown.AppendRepeated(200, 'x');
  EXPECT_EQ(std::string_view(inline_bytes, 8), std::string(8, '\0'));

  WipedByteString copy(grown);
  WipedByteString moved(std::move(copy));
  WipedByteString assigned;
  assigned = moved;
  // Copying, moving and assigning must each keep the wiping, and so must the string that was moved
  // from.
  for (const WipedByteString* string : {&grown, &copy, &moved, &assigned}) {
    EXPECT_TRUE(string->ShouldWipe());
  }
  // The plain string, for contrast, leaves that to WipeFlag.
  ByteString plain("password");
  EXPECT_FALSE(plain.ShouldWipe());
  SetWipeFlag(true);
  EXPECT_TRUE(plain.ShouldWipe());
  // The flag belongs to the whole process; left on, it would change later tests and fail the first
  // assertion here on a repeated run.
  SetWipeFlag(false);
}

TEST(Argon2, MatchesRfc9106AndLibargon2) {
  using enum Argon2Type;
  const std::string password(32, 1), salt(16, 2), secret(8, 3), data(12, 4);
  // The numbers are passes, memory in KiB, lanes and tag length. With 4 lanes, 37 KiB is rounded
  // down to a multiple of 16, so 32 blocks are used. With 2 lanes, 2100 KiB gives segments of 2100
  // / 8 = 262 blocks, which takes three address blocks of 128 entries in Argon2i. Tags of 80 and
  // 100 bytes exceed one BLAKE2b output and have to be chained.
  const struct {
    Argon2 params;
    std::string password;
    const char* tag_end;
  } kCases[] = {
      {{kArgon2d, 3, 32, 4, 32, salt, secret, data}, password, "f82a077329dcfaf49c06f5cf3a62aec0"},
      {{kArgon2i, 3, 32, 4, 32, salt, secret, data}, password, "c8a19e002ac95f0de90ab3bf35d9d952"},
      {{kArgon2id, 3, 32, 4, 32, salt, secret, data}, password, "d0a23486ec7ce71c5fa2e0461d31baf1"},
      {{kArgon2i, 1, 2100, 2, 80, "somesalt"}, "password", "f4eb9502ad47c6e3db3c407378be06cd"},
      {{kArgon2id, 2, 37, 4, 4, "somesalt"}, "password", "e2bf65ad"},
      {{kArgon2d, 2, 64, 1, 100, "somesalt"}, "password", "454558f097f24933e8521bc3595f99d1"},
  };
  for (const auto& c : kCases) {
    ByteString tag;
    EXPECT_OK(c.params.Hash(c.password, tag));
    EXPECT_EQ(static_cast<int>(tag.size()), c.params.tag_length);
    EXPECT_TRUE(ToHex(tag).ends_with(c.tag_end)) << ToHex(tag);
  }
  // Each entry breaks one limit: no passes, 31 KiB where 4 lanes need 8 each, no lanes, too many
  // lanes, a tag under 4 bytes, an unknown type. For 1 << 29 lanes, 8 times the count is 2^32,
  // which wraps to 0 in 32 bits and would slip past a memory check made in that width.
  for (const Argon2& bad : {Argon2{kArgon2d, 0, 32, 1, 32},
                            {kArgon2d, 1, 31, 4, 32},
                            {kArgon2d, 1, 32, 0, 32},
                            {kArgon2d, 1, 32, 1 << 29, 32},
                            {kArgon2d, 1, 32, 1, 3},
                            {Argon2Type{3}, 1, 32, 1, 32}}) {
    ByteString tag;
    EXPECT_EQ(bad.Hash("password", tag), error::kOutOfRange);
  }
}

TEST(Umac, MatchesNettleWholeAndInPieces) {
  const struct {
    int tag_bits;
    size_t size;
    size_t nonce;
    const char* tag;
  } kCases[] = {
      {32, 0, 0, "9e79f96f"},
      {32, 3, 3, "f32e1175"},
      {64, 1024, 1, "5f3317aa5b46b02d"},
      {96, 1025, 7, "94ec9aa26b3cd95151a741de"},
      {128, 2048, 2, "fdc9ca7b93cfc915a420483129306a9c"},
      {128, 40000, 5, "72bb99c93abad6c986504e972cd8725b"},
  };
  Umac umac;
  ByteString tag;
  EXPECT_EQ(umac.Init(Ramp(15), 64), error::kFailed);
  EXPECT_EQ(umac.Init(Ramp(16), 48), error::kFailed);
  // Neither Init above succeeded, so there is no key yet and Final has to refuse.
  EXPECT_EQ(umac.Final(Ramp(8), tag), error::kFailed);
  for (const auto& c : kCases) {
    ASSERT_OK(umac.Init(Ramp(16), c.tag_bits));
    umac.Update(Ramp(c.size));
    // A nonce of 12 bytes is refused without using up the message: the next Final gives the right
    // tag with no further Update.
    EXPECT_EQ(umac.Final(Ramp(12), tag), error::kFailed);
    EXPECT_OK(umac.Final(Ramp(8, c.nonce), tag));
    EXPECT_EQ(ToHex(tag), c.tag);
    // Final drops the message but keeps the key, so the same text can follow without another Init.
    UpdateInPieces(umac, Ramp(c.size));
    EXPECT_OK(umac.Final(Ramp(8, c.nonce), tag));
    EXPECT_EQ(ToHex(tag), c.tag);
  }
}

TEST(Poly1305, MatchesTheRfc) {
  for (const TestVector& v : ReadRsp("poly1305/rfc7539.txt")) {
    Poly1305 mac(AsBytes(v.Bytes("KEY")).data());
    mac.Absorb(AsBytes(v.Bytes("MSG")));
    EXPECT_EQ(AsText(mac.Tag()), v.Bytes("TAG")) << v.where;
  }
}

// The vector kernel takes eight, or sixteen blocks a step and carries once a step, so its
// limbs are largest where every bit of the message and of the clamped r is set.
TEST_P(Digests, Poly1305MatchesPythonOnLongMessagesOfAllOnes) {
  const std::string keys[] = {std::string(32, '\xff'), Ramp(32, 7)};
  // The counts lie around multiples of 8 and 16, so that the vector steps leave differing numbers
  // of blocks over.
  const size_t kBlocks[] = {15, 16, 23, 24, 25, 39, 40, 41, 64, 72, 1025};
  std::string input, ours;
  for (const std::string& key : keys) {
    for (const char fill : {'\xff', 'r'}) {
      for (const size_t blocks : kBlocks) {
        // Odd counts get 7 bytes more, for a partial last block: 15 blocks make 247 bytes, and 16
        // make 256.
        const size_t size = 16 * blocks + (blocks % 2 == 1 ? 7 : 0);
        const std::string message = fill == 'r' ? Ramp(size, blocks) : std::string(size, fill);
        input += ToHex(key) + " " + ToHex(message) + "\n";
        Poly1305 mac(AsBytes(key).data());
        mac.Absorb(AsBytes(message));
        // Tags are 16 raw bytes with no separator, the form in which the script writes its own.
        ours += AsText(mac.Tag());
      }
    }
  }
  const std::string tags = test::TempDir().Python(
      "import sys\nfrom cryptography.hazmat.primitives import poly1305\n"
      "for line in sys.stdin:\n"
      "  key, message = (bytes.fromhex(field) for field in line.split())\n"
      "  sys.stdout.buffer.write(poly1305.Poly1305.generate_tag(key, message))\n",
      input);
  EXPECT_EQ(ToHex(ours), ToHex(tags));
}

TEST(PasswordHashes, MatchOtherImplementations) {
  EXPECT_EQ(ToHex(BcryptHash(Ramp(64), Ramp(64, 64))),
            "87904870eef9deddf8e7611a140106e6aaf1a363d9a2c504db356443721eb555");
  // From libcrypt.
  EXPECT_EQ(UnixCrypt("password", "ab"), "abJnggxhB/yWI");
  // A missing salt character counts as a dot, and so does one outside the salt alphabet, though it
  // is echoed as given: the empty password has the same eleven characters after "..", and after
  // the two high bytes below.
  EXPECT_EQ(UnixCrypt("", ""), "..X8NBuQ4l6uQ");
  // Only the first eight characters of the password enter the hash, and of each only the low seven
  // bits, which is what the accented bytes below exercise.
  EXPECT_EQ(UnixCrypt("longer than eight", "Zz"), "ZzLkyOkBTeqXA");
  EXPECT_EQ(UnixCrypt("\xe9t\xe9", "9"), "9.UAZ0d0plNpo");
  EXPECT_EQ(UnixCrypt("", "\xff\x80"), "\xff\x80X8NBuQ4l6uQ");
}

}  // namespace
}  // namespace vellumark
