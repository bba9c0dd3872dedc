/*
 * Checks the authenticated modes of SymmetricCipher (AES-GCM, AES-OCB and ChaCha20-Poly1305)
 * against vector files, Python's cryptography package and fixed error codes. Most tests fill an
 * Envelope with a message's parameters and hand it a plaintext with the expected ciphertext and
 * tag joined. The Envelope sets up a new cipher per attempt, so tests about one key serving
 * several messages drive SymmetricCipher directly. Where Python gives the answers, the slices in
 * its script must equal the Ramp strings used here, and most such scripts return their sealed
 * messages end to end, to be cut apart by a running offset.
 */
#include <cstring>

#include "crypto/cipher/aes.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "symmetric_support.h"

namespace vellumark {
namespace {

using enum CipherDirection;
using enum CipherEngineAlgorithm;
using test::Ramp;
using test::ReadRsp;
using test::TestVector;
using test::ToHex;

struct Envelope {
  // Adds the output to out, so callers pass an empty one. Encrypting leaves the ciphertext
  // followed by the tag there, and decrypting expects data in that same layout. A failing step
  // ends the run with its status.
  Status Try(CipherDirection direction, std::string_view data, ByteString& out,
             size_t piece = SIZE_MAX) const {
    SymmetricCipher cipher;
    VM_TRY(cipher.Init(algorithm, key, nonce, direction, {}, {}, settings));
    VM_TRY(cipher.InitAead(nonce, static_cast<int>(tag_length), aad, raw_tag));
    const auto process =
        direction == kEncrypt ? &SymmetricCipher::EncryptAead : &SymmetricCipher::DecryptAead;
    // Full pieces go in with false as the last argument; the rest, perhaps nothing, goes to the
    // closing call. With 42 bytes and a piece of 21, that is two calls here and an empty final
    // one. SIZE_MAX skips the loop, and a piece of 0 would never leave it.
    for (; data.size() >= piece; data.remove_prefix(piece))
      VM_TRY((cipher.*process)(data.substr(0, piece), out, false));
    return (cipher.*process)(data, out, true);
  }

  /// Both directions, whole and in pieces, and with the last bit of the tag wrong.
  void ExpectPair(std::string_view plaintext, std::string sealed) const {
    // Pieces that end inside a block, and whole turns of the kernels that each pick up where the
    // last one stopped.
    for (const size_t piece : {SIZE_MAX, size_t{1}, size_t{21}, size_t{600}, size_t{1024}}) {
      ByteString encrypted, decrypted;
      EXPECT_OK(Try(kEncrypt, plaintext, encrypted, piece));
      EXPECT_EQ(encrypted, sealed) << piece;
      EXPECT_OK(Try(kDecrypt, sealed, decrypted, piece));
      EXPECT_EQ(decrypted, plaintext) << piece;
    }
    // The tag is last, so this keeps the length and the ciphertext right and leaves the tag
    // comparison as the reason to refuse.
    sealed.back() ^= 1;
    ExpectRefusal(sealed, error::kTagMismatch);
  }

  void ExpectRefusal(std::string_view sealed, Status status) const {
    ByteString out;
    // Pieces of 21 make the cipher take data before it has seen the whole tag: 40 bytes arrive as
    // 21 and then 19. The empty out therefore also shows that no plaintext is released ahead of
    // the check.
    EXPECT_EQ(Try(kDecrypt, sealed, out, 21), status);
    EXPECT_EQ(out, "");
  }

  CipherEngineAlgorithm algorithm;
  std::string key;
  std::string nonce;
  std::string aad;
  size_t tag_length = 16;
  std::string settings;
  bool raw_tag = false;
};

class Aead : public test::OnBothPaths {};
INSTANTIATE_ON_BOTH_PATHS(Aead);

TEST_P(Aead, GcmMatchesNist) {
  for (const TestVector& v : ReadRsp("ciphers/AES/GCM/gcmDecrypt256.rsp")) {
    if (v.Int("Count") > 1) continue;
    SCOPED_TRACE(v.where);
    const Envelope envelope{kAesGcm, v.Bytes("Key"), v.Bytes("IV"), v.Bytes("AAD"),
                            v.Bytes("Tag").size()};
    const std::string sealed = v.Bytes("CT") + v.Bytes("Tag");
    // The length is judged before FAIL, because a tag under 12 bytes is refused whatever the
    // vector says: 4 bytes give kBadTagLength even where the vector is marked FAIL too.
    if (envelope.tag_length < 12) {
      envelope.ExpectRefusal(sealed, error::kBadTagLength);
    } else if (v.Has("FAIL")) {
      envelope.ExpectRefusal(sealed, error::kTagMismatch);
    } else {
      envelope.ExpectPair(v.Bytes("PT"), sealed);
    }
  }
}

TEST_P(Aead, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const CipherEngineAlgorithm algorithm : {kAesGcm, kChaCha20Poly1305}) {
    const char* file = algorithm == kAesGcm ? "aes_gcm_test.json" : "chacha20_poly1305_test.json";
    for (const TestVector& v : test::ReadWycheproof(file)) {
      SCOPED_TRACE(v.where);
      const Envelope envelope{algorithm, v.Bytes("key"), v.Bytes("iv"), v.Bytes("aad")};
      const std::string sealed = v.Bytes("ct") + v.Bytes("tag");
      ByteString out;
      if (v.Text("result") == "valid") {
        envelope.ExpectPair(v.Bytes("msg"), sealed);
      } else {
        // Such a vector may fail at setup or at the tag, so the test asks for a failure of
        // whatever kind, with nothing written.
        EXPECT_FALSE(envelope.Try(kDecrypt, sealed, out).ok());
        EXPECT_EQ(out, "");
      }
    }
  }
}

TEST_P(Aead, MatchesPythonOnALongMessage) {
  const std::pair<CipherEngineAlgorithm, std::string> kCases[] = {
      {kAesGcm, "AESGCM"}, {kAesOcb, "AESOCB3"}, {kChaCha20Poly1305, "ChaCha20Poly1305"}};
  const std::string message = Ramp(5003);
  for (const auto& [algorithm, name] : kCases) {
    // The script reads the message as m, and Ramp(5003) begins with the same bytes as the shorter
    // ramps, so slices of m serve as key, nonce and associated data. encrypt takes nonce, data and
    // associated data in that order.
    const std::string script =
        "import sys\nfrom cryptography.hazmat.primitives.ciphers import aead\n"
        "m = sys.stdin.buffer.read()\n"
        "sys.stdout.buffer.write(aead." +
        name + "(m[:32]).encrypt(m[:12], m, m[:300]))";
    Envelope{algorithm, Ramp(32), Ramp(12), Ramp(300)}.ExpectPair(
        message, test::TempDir().Python(script, message));
  }
}

TEST_P(Aead, GcmMatchesPythonOnEachSizeOfTheKernels) {
  // From nothing to past two groups of sixteen blocks, with and without a partial block, both as
  // data and as associated data; every key size.
  std::vector<size_t> sizes;
  // Gives 68 sizes from 0 to 33 * 16 + 7 = 535 bytes, and so 204 messages with three key sizes.
  // The script's 1024 bytes must reach 100 + 535 for the associated data.
  for (size_t blocks = 0; blocks <= 33; ++blocks)
    sizes.insert(sizes.end(), {16 * blocks, 16 * blocks + 7});
  std::string lengths;
  for (const size_t size : sizes) lengths += std::to_string(size) + " ";
  const std::string script =
      "import sys\nfrom cryptography.hazmat.primitives.ciphers import aead\n"
      "m = bytes(i % 256 for i in range(1024))\n"
      "for n in sys.stdin.read().split():\n"
      "  for k in (16, 24, 32):\n"
      "    sys.stdout.buffer.write(aead.AESGCM(m[:k]).encrypt(m[:12], m[:int(n)], m[100:100 + "
      "int(n)]))\n";
  const std::string sealed = test::TempDir().Python(script, lengths);
  // On processors with 256-bit kernels, the 128-bit ones as well.
  for (const bool narrow : {false, true}) {
    platform::HideWideFeaturesForTesting(narrow);
    // Both passes read the same Python output, so the offset starts again. A message takes size +
    // 16 bytes: those of size 0 start at 0, 16 and 32, and the first of size 7 at 48.
    size_t at = 0;
    for (const size_t size : sizes) {
      for (const size_t key_size : {16, 24, 32}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, key of " + std::to_string(key_size) +
                     (narrow ? ", narrow" : ""));
        ASSERT_LE(at + size + 16, sealed.size());
        Envelope{kAesGcm, Ramp(key_size), Ramp(12), Ramp(size, 100)}.ExpectPair(
            Ramp(size), sealed.substr(at, size + 16));
        at += size + 16;
      }
    }
    EXPECT_EQ(at, sealed.size());
  }
  // The switch is a setting outside this test and the loop ends with it on, so it is turned off
  // for later tests.
  platform::HideWideFeaturesForTesting(false);
}

TEST_P(Aead, OcbMatchesPublishedVectors) {
  for (const std::string file :
       {"rfc7253", "openssl", "test-vector-1-nonce104", "test-vector-1-nonce120"}) {
    for (const TestVector& v : ReadRsp("ciphers/AES/OCB3/" + file + ".txt")) {
      SCOPED_TRACE(v.where);
      const std::string plaintext = v.Bytes("Plaintext"), sealed = v.Bytes("Ciphertext");
      // The ciphertext field includes the tag, so the tag length is the difference in size: 40
      // bytes for a plaintext of 24 mean a tag of 16.
      Envelope{kAesOcb, v.Bytes("Key"), v.Bytes("Nonce"), v.Bytes("AAD"),
               sealed.size() - plaintext.size()}
          .ExpectPair(plaintext, sealed);
    }
  }
}

TEST_P(Aead, ChaCha20Poly1305MatchesPythonOnEachSizeOfTheKernels) {
  // Around a block, eight blocks of the stream (512 bytes) and sixteen of the MAC (256 bytes),
  // which the vector kernels take at least, both as data and as associated data; pages and whole
  // TLS records, which the stream's kernel takes in one call; and in pieces, where each call starts
  // on the counter that the last one left.
  std::vector<size_t> sizes;
  for (const size_t size : {0,   1,    63,   64,   65,   255,  256,  257,  511,   512,  513,
                            767, 1023, 1024, 1100, 2567, 4095, 4096, 4160, 16384, 16385})
    sizes.push_back(size);
  std::string lengths;
  for (const size_t size : sizes) lengths += std::to_string(size) + " ";
  // The source must reach 100 + 16385 = 16485 bytes for the largest associated data; Python would
  // cut a slice of a shorter one without an error.
  const std::string script =
      "import sys\nfrom cryptography.hazmat.primitives.ciphers import aead\n"
      "m = bytes(i % 256 for i in range(16512))\n"
      "for n in sys.stdin.read().split():\n"
      "  sys.stdout.buffer.write(aead.ChaCha20Poly1305(m[:32]).encrypt(m[:12], m[:int(n)], "
      "m[100:100 + int(n)]))\n";
  const std::string sealed = test::TempDir().Python(script, lengths);
  size_t at = 0;
  for (const size_t size : sizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    ASSERT_LE(at + size + 16, sealed.size());
    Envelope{kChaCha20Poly1305, Ramp(32), Ramp(12), Ramp(size, 100)}.ExpectPair(
        Ramp(size), sealed.substr(at, size + 16));
    at += size + 16;
  }
  EXPECT_EQ(at, sealed.size());
}

TEST(ChaCha20Poly1305, HasAnExtendedAndARawForm) {
  ByteString out;
  EXPECT_OK(
      Envelope{kChaCha20Poly1305, Ramp(32), Ramp(24, 64), "aad", 16, "ChaCha20Algorithm=1"}.Try(
          kEncrypt, Ramp(80, 128), out));
  EXPECT_EQ(ToHex(out.view().substr(80)), "eb8ed9e9012355ffcae843695db7b307");  // From libsodium.

  // Builds the raw form from its parts. The 16-byte nonce is a block counter of zero and the
  // 12-byte nonce. Block 0 of the stream gives the 32-byte Poly1305 key and the rest of it is
  // dropped, so the text starts on block 1. The tag covers associated data and ciphertext without
  // padding or lengths.
  const std::string sealed = test::TempDir().Python(R"(
import sys
from cryptography.hazmat.primitives import ciphers, poly1305
nonce = bytes(4) + bytes(range(12))
stream = ciphers.Cipher(ciphers.algorithms.ChaCha20(bytes(range(32)), nonce), None).encryptor()
key, text = stream.update(bytes(64))[:32], stream.update(b"text")
sys.stdout.buffer.write(text + poly1305.Poly1305.generate_tag(key, b"aad" + text))
)");
  Envelope{kChaCha20Poly1305, Ramp(32), Ramp(12), "aad", 16, "", true}.ExpectPair("text", sealed);
}

TEST_P(Aead, GcmKeepsItsKeyFromMessageToMessage) {
  // One key for every message, as a TLS connection's records have: IVs of the plain 12 bytes and
  // of other lengths, which are hashed, messages that end inside a block and one of a whole
  // record.
  const struct {
    size_t iv, aad, size;
  } kMessages[] = {{12, 13, 5}, {8, 0, 37}, {12, 5, 16384 + 1}, {60, 21, 16}, {12, 13, 0}};
  std::string lengths;
  for (const auto& m : kMessages)
    lengths +=
        std::to_string(m.iv) + " " + std::to_string(m.aad) + " " + std::to_string(m.size) + "\n";
  const std::string script =
      "import sys\nfrom cryptography.hazmat.primitives.ciphers import aead\n"
      "m = bytes(i % 256 for i in range(20000))\n"
      "gcm = aead.AESGCM(m[:32])\n"
      "for n, line in enumerate(sys.stdin.read().split('\\n')[:-1]):\n"
      "  iv, aad, size = map(int, line.split())\n"
      "  sys.stdout.buffer.write(gcm.encrypt(m[n:n + iv], m[:size], m[7:7 + aad]))\n";
  const std::string sealed = test::TempDir().Python(script, lengths);

  SymmetricCipher sender, receiver;
  ASSERT_OK(sender.Init(kAesGcm, Ramp(32), Ramp(12), kEncrypt));
  ASSERT_OK(receiver.Init(kAesGcm, Ramp(32), Ramp(12), kDecrypt));
  size_t at = 0;
  for (const auto& m : kMessages) {
    // This gives the index because m is a reference into kMessages; with a copy, the two pointers
    // would belong to different objects.
    const size_t n = static_cast<size_t>(&m - kMessages);
    SCOPED_TRACE(n);
    // The IV starts at byte n, as m[n:n + iv] does in the script, so the three messages with
    // 12-byte IVs use different ones.
    const std::string iv = Ramp(m.iv, n), aad = Ramp(m.aad, 7), plaintext = Ramp(m.size);
    const std::string expected = sealed.substr(at, m.size + 16);
    at += m.size + 16;
    // A message left in the middle of a block changes nothing of the next one.
    ByteString ignored;
    ASSERT_OK(sender.InitAead(Ramp(12, 99), 16, "left"));
    ASSERT_OK(sender.EncryptAead("unfinished", ignored, false));

    ByteString encrypted, decrypted, refused;
    ASSERT_OK(sender.InitAead(iv, 16, aad));
    ASSERT_OK(sender.EncryptAead(plaintext, encrypted));
    EXPECT_EQ(ToHex(encrypted), ToHex(expected));
    // Nor does one refused for its tag.
    std::string forged = expected;
    forged.back() ^= 1;
    ASSERT_OK(receiver.InitAead(iv, 16, aad));
    EXPECT_EQ(receiver.DecryptAead(forged, refused), error::kTagMismatch);
    ASSERT_OK(receiver.InitAead(iv, 16, aad));
    ASSERT_OK(receiver.DecryptAead(expected, decrypted));
    EXPECT_EQ(decrypted, plaintext);
  }
  EXPECT_EQ(at, sealed.size());
}

TEST(AeadRules, GcmCounterWrapsWithinItsLastWordInOnePass) {
  // The one-pass counter kernel over two groups of sixteen blocks and some pairs, from a counter
  // that wraps in the first group; the stream from the blocks that Python encrypts one by one.
  const Aes aes(Ramp(16));
  Block128 counter;
  // Eight blocks are left before the last word wraps: FFFFFFF8 to FFFFFFFF, then 0 for the ninth.
  // The carry must not reach the 12 bytes in front, and after 40 blocks the word is 32.
  const std::string start = Ramp(12, 200) + "\xFF\xFF\xFF\xF8";
  std::memcpy(counter.data(), start.data(), 16);
  const std::string zeros(16 * 40, '\0');
  std::string stream(zeros.size(), '\0');
  const size_t done = aes.CounterXorBlocks(counter, AsBytes(zeros).data(),
                                           reinterpret_cast<uint8_t*>(stream.data()), 40);
  if (done == 0) GTEST_SKIP() << "no wide AES kernels on this processor";
  ASSERT_EQ(done, 40u);
  const std::string script =
      "import sys\nfrom cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
      "start = sys.stdin.buffer.read()\n"
      "n = int.from_bytes(start[12:], 'big')\n"
      "blocks = b''.join(start[:12] + ((n + i) % 2**32).to_bytes(4, 'big') for i in range(41))\n"
      "e = Cipher(algorithms.AES(bytes(range(16))), modes.ECB()).encryptor()\n"
      "sys.stdout.buffer.write(e.update(blocks[:640]) + blocks[640:])\n";
  const std::string expected = test::TempDir().Python(script, start);
  EXPECT_EQ(ToHex(stream), ToHex(expected.substr(0, 640)));
  // The script sends its 41st counter block unencrypted: the value that the counter must hold
  // after 40 blocks, ready for a following call.
  EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<const char*>(counter.data()), 16)),
            ToHex(expected.substr(640)));
}

// A tag length of 0 is handled by algorithm: AES-GCM takes it as 12, as
// OneKeyServesMessageAfterMessage shows, and goes on to compare, OCB refuses the length, and
// ChaCha20-Poly1305 reports a missing tag. The 15-byte input is shorter than its own 16-byte tag.
TEST(AeadRules, NoTagLengthOrAlgorithmSkipsTheCheck) {
  const struct {
    CipherEngineAlgorithm algorithm;
    size_t tag_length, size;
    Status status;
  } kCases[] = {
      {kAesOcb, 0, 40, error::kBadTagLength},         {kAesOcb, 17, 40, error::kBadTagLength},
      {kAesGcm, 0, 40, error::kTagMismatch},          {kAesGcm, 16, 15, error::kIncompleteBlock},
      {kChaCha20Poly1305, 0, 40, error::kMissingTag}, {kChaCha20, 16, 40, error::kUnknownAlgorithm},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    Envelope{c.algorithm, Ramp(32), Ramp(12), "", c.tag_length}.ExpectRefusal(Ramp(c.size),
                                                                              c.status);
  }
  const Envelope shortened{kChaCha20Poly1305, Ramp(32), Ramp(12), "", 12};
  ByteString sealed;
  ASSERT_OK(shortened.Try(kEncrypt, "text", sealed));
  // The slice keeps 4 bytes of ciphertext and the first 12 of the tag. They are the right bytes,
  // yet a shortened tag must be refused.
  shortened.ExpectRefusal(sealed.view().substr(0, 4 + 12), error::kTagMismatch);
}

TEST(AeadRules, OneKeyServesMessageAfterMessage) {
  SymmetricCipher sender, receiver;
  ASSERT_OK(sender.Init(kAesGcm, Ramp(16), "", kEncrypt));
  for (const size_t number : {1, 2}) {
    ByteString ciphertext, plaintext;
    ASSERT_OK(sender.InitAead(Ramp(12, number), 0, ""));
    EXPECT_OK(sender.ProcessFinal("text", ciphertext));
    // The final call closed the message until the next InitAead. This refused call must also leave
    // ciphertext alone, as the receiver decrypts it below.
    EXPECT_EQ(sender.EncryptAead("more", ciphertext), error::kFailed);
    EXPECT_EQ(sender.tag().size(), 12u);

    ASSERT_OK(receiver.Init(kAesGcm, Ramp(16), Ramp(12, number), kDecrypt));
    receiver.set_tag(sender.tag());
    EXPECT_OK(receiver.ProcessFinal(ciphertext, plaintext));
    EXPECT_EQ(plaintext, "text");
  }
}

}  // namespace
}  // namespace vellumark
