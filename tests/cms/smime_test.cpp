/*
 * Tests the CMS and S/MIME code both alone and against other implementations: stages are checked
 * against fixed bytes, whole messages against openssl and Python, in both directions. Source cuts
 * input into pieces of a chosen size and ReadAll drains whatever stage stands at the end of a
 * chain. In the Smime fixture, Build runs the shared builder and returns a body, and Read gives a
 * body to a fresh reader, whose output, headers and error text the test then looks at. The outer
 * headers come from the builder's last call, so a test must take them before it builds again.
 * Settings made on the builder, on alice and in prepare last until the test changes them.
 */
#include <functional>
#include <map>
#include <random>

#include "cms/smime/cms_dumper.h"
#include "cms/smime/smime_builder.h"
#include "cms/smime/smime_reader.h"
#include "support/certificates.h"

namespace vellumark::test {
namespace {

using std::string;

// Build puts these 42 bytes before the content unless told otherwise. They become part of the
// signed data, which is why openssl returns them together with the content.
const string kHeaders = "Content-Type: application/octet-stream\r\n\r\n";
// The sizes surround 65536 twice. Since kHeaders is 42 bytes long, a content of 65536 - 42 makes
// headers and content together exactly 65536 bytes, while plain 65536 does so for content without
// headers. A change to kHeaders must change the 42 as well.
constexpr size_t kSizes[] = {0, 1, 16, 65535 - 42, 65536 - 42, 65535, 65536, 65537, 200'000};

// The size is also the seed, so a given size yields the same bytes in each run and a failure can
// be repeated.
string Noise(size_t size) {
  std::mt19937 random(size);
  string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Replaces the first occurrence only. `from` must occur in the text: otherwise find returns npos
// and replace throws std::out_of_range, which ends the test instead of letting it pass with
// unchanged input.
string Replaced(string text, const string& from, const string& to) {
  return text.replace(text.find(from), from.size(), to);
}

/// Delivers `step` bytes at a time.
class Source : public CmsInputStage {
 public:
  // The step must not be zero, or position_ would stand still and non-empty data would never end.
  explicit Source(string data, size_t step = kStageChunkSize)
      : data_(std::move(data)), step_(step) {}

 private:
  // End comes in the same call as the last piece. With "abc" and a step of 2 the first call emits
  // "ab", the second emits "c", which substr cuts to what is left, moves position_ to 4 and ends.
  // Empty data emits an empty piece and ends in the first call.
  Status Fill() override {
    Emit(std::string_view(data_).substr(position_, step_));
    position_ += step_;
    if (position_ >= data_.size()) End();
    return Status::Ok();
  }

  string data_;
  size_t step_;
  size_t position_ = 0;
};

// The append stands in the loop's step, so it runs only after a read that gave a length of zero or
// more. A negative length means the end and returns before anything is appended; a zero length
// appends nothing and reads on.
Status ReadAll(StreamStage& stage, string& out) {
  char buffer[1000];
  for (int64_t length = 0;; out.append(buffer, length)) {
    VM_TRY(stage.Read(buffer, length));
    if (length < 0) return Status::Ok();
  }
}

/// The output, or the error text.
template <typename Stage>
string Through(const string& input, size_t step) {
  Stage stage;
  stage.Attach(std::make_unique<Source>(input, step));
  string out;
  // Output gathered before a failure is dropped. The "!" lets one table of expected strings hold
  // results and errors alike, as in "!No more data for QP decoding".
  return ReadAll(stage, out).ok() ? out : "!" + string(stage.last_error_text().view());
}

// Serves as log target and as listener at once, so that one object shows what the code under test
// reported in either way.
struct Recorder : StageSink, CmsEventListener {
  bool IsCapturing() const override { return true; }
  int GetLogLevel() const override { return 3; }
  void Log(int, std::string_view text, std::string_view) override { (log += text) += '\n'; }
  // Shares the map with Write, so whole dumps and streamed ones are found under their context in
  // the same place.
  void DumpData(std::string_view context, std::string_view data) override {
    Write(context, data).Ignore();
  }
  // Appends, because a layer's data may come in several pieces; a test compares the joined bytes.
  Status Write(std::string_view context, std::string_view data) override {
    dumps[string(context)] += data;
    return Status::Ok();
  }
  Status FireError(Status, std::string_view) override { return Status::Ok(); }
  // Puts the recipient into the log as one line, for example "CN=root 4d AESCBC128".
  Status FireRecipientInfo(const CertificateId& id, std::string_view algorithm) override {
    Log(0, Concat(id.issuer, ' ', id.serial_number, ' ', algorithm), "");
    return Status::Ok();
  }
  // The hook runs in the middle of a verification, which lets a test supply the signer's
  // certificate at the moment the reader announces the signer.
  Status FireSignerInfo(const CertificateId&, std::string_view) override {
    if (on_signer) on_signer();
    return Status::Ok();
  }

  string log;
  std::map<string, string> dumps;
  std::function<void()> on_signer;
};

TEST(CmsDumps, ShowACertificateLineByLine) {
  const Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  X509Certificate certificate;
  ASSERT_OK(X509Codec::ParseCertificate(pki.Der("alice"), certificate));
  const auto lines = [&](const X509Certificate& c) {
    Recorder log;
    CmsDumper(&log, "").DumpCertificate(c);
    return log.log;
  };
  // Set on the parsed structure, not in the DER, to reach a field that the issued certificate need
  // not have. The bytes 0a and bc must print as "0abc", with the leading zero kept.
  certificate.tbs.issuer_unique_id = "\x0a\xbc";
  const string full = lines(certificate);
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 11) << full;
  EXPECT_NE(full.find("\nPublicKeyAlg     : 1.2.840.10045.2.1 (IdEcPublicKey)\n"
                      "IssuerUniqueID   : 0abc\nExtensions       : 30"),
            string::npos)
      << full;

  certificate.tbs.issuer_unique_id.Clear();
  // With both optional fields empty their lines must vanish altogether: 11 lines become 9, rather
  // than two labels staying without a value.
  certificate.tbs.raw_extensions = {};
  const string bare = lines(certificate);
  EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), 9) << bare;
  EXPECT_EQ(bare.find("IssuerUniqueID"), string::npos);
}

TEST(SmimeStages, CodecsDoNotDependOnWhereTheInputIsCut) {
  // 73 letters bring a quoted-printable line to its limit of 76 characters. An escape such as
  // "=3D" would fill it to 76 and leave no room for the "=" of a soft break, so the break must
  // come before the escape. Plain letters may go on to 75, followed by "=".
  const string letters(73, 'a');
  const string begin = "-----BEGIN CMS-----", end = "-----END CMS-----";
  // The inputs sit on the edges of each format. 57 bytes fill a Base64 line of 76 characters and
  // get a CRLF, but the short line after 58 bytes gets none. Quoted-printable keeps CRLF, yet
  // escapes a lone CR or LF and a space before a line end. In the decoder a soft break may even
  // split an escape: "=" then "=\r\n" then "41" gives "A".
  const struct {
    string (*codec)(const string&, size_t);
    string input, output;
  } kCases[] = {
      {Through<Base64EncodeStage>, "", ""},
      {Through<Base64EncodeStage>, "fo", "Zm8="},
      {Through<Base64EncodeStage>, string(57, '\0'), string(76, 'A') + "\r\n"},
      {Through<Base64EncodeStage>, string(58, '\0'), string(76, 'A') + "\r\nAA=="},
      {Through<Base64DecodeStage>, "Z m\t9v\r\nYm E=\r\n", "fooba"},
      {Through<QpEncodeStage>, "a=b \r\nc\n\xE9\r", "a=3Db=20\r\nc=0A=E9=0D"},
      {Through<QpEncodeStage>, string(100, 'a'), letters + "aa=\r\n" + string(25, 'a')},
      {Through<QpEncodeStage>, letters + "=bb", letters + "=\r\n=3Dbb"},
      {Through<QpDecodeStage>, "a=3d=\r\n=3D==\r\n41", "a==A"},
      {Through<QpDecodeStage>, "a=G0", "!Invalid QP encoded bytes."},
      {Through<QpDecodeStage>, "a=", "!No more data for QP decoding"},
      {Through<CmsPemDecodeStage>, begin + "\nQQ==\n" + end + "\r\n", "\nQQ==\n"},
      {Through<CmsPemDecodeStage>, " " + begin + end, "!PEM header not found."},
      {Through<CmsPemDecodeStage>, begin + "QQ==", "!Invalid PEM data."},
      {Through<CmsPemDecodeStage>, begin + end + "x", "!Invalid PEM data."},
  };
  for (const auto& c : kCases) {
    // A step of 1 puts a cut between any two bytes, so state such as a half-read escape must
    // survive from one read to the next. A step of 1000 exceeds all these inputs and delivers them
    // whole.
    for (const size_t step : {1, 2, 1000}) EXPECT_EQ(c.codec(c.input, step), c.output) << step;
  }
}

TEST(SmimeStages, CannotGoBack) {
  MemorySourceStage source("abc");
  Base64EncodeStage encoder;
  encoder.Attach(source);
  ByteString chunk;
  // Something is read first, so that both stages have really moved on before they are asked to
  // rewind.
  ASSERT_OK(encoder.ReadChunk(chunk));
  for (StreamStage* stage : std::initializer_list<StreamStage*>{&source, &encoder}) {
    EXPECT_EQ(stage->Rewind(), error::kUnsupportedStageUse);
    EXPECT_EQ(stage->last_error_text(), "Mark/Reset not supported.");
  }
}

TEST(SmimeStages, BerReaderMakesLengthsDefiniteAndRefusesBadOnes) {
  string deep;
  // Each "3080" opens another sequence of indefinite length. The data stops without closing them,
  // yet the expected status is kDerMalformed and not kDerIncomplete: the depth itself must be
  // refused, before recursion could use up the stack.
  for (int i = 0; i < 100'000; ++i) deep += "3080";
  // The good case turns two nested indefinite lengths into 05 and 03. The bad ones are an element
  // longer than its parent, five length bytes even for the value 1, a length of 2^31, and an
  // indefinite length on a primitive type. A length of 2^31 - 1 is allowed as such, so with one
  // byte present the data counts as incomplete.
  const struct {
    string hex;
    Status status;
  } kCases[] = {
      {"3080 3080 0401aa 0000 0000", Status::Ok()},
      {"3003 0405 aa", error::kDerMalformed},
      {"3085 0000000001", error::kDerMalformed},
      {"3084 80000000", error::kDerMalformed},
      {"3080 0480 0000 0000", error::kDerMalformed},
      {"3080 0484 7fffffff aa", error::kDerIncomplete},
      {deep, error::kDerMalformed},
  };
  for (const auto& c : kCases) {
    BerStreamStage ber;
    ber.Attach(std::make_unique<Source>(FromHex(c.hex), 1));
    DerBuffer der;
    EXPECT_EQ(ber.ReadElement(der_tag::kSequence, der), c.status) << c.hex.substr(0, 30);
    // The bytes are compared only where success is expected; after an error the content of der
    // does not matter.
    EXPECT_TRUE(!c.status.ok() || ToHex(der) == "300530030401aa");
  }
}

TEST(SmimeStages, CompressesWithZlibAndNoticesACutStream) {
  // These 54 bytes open six indefinite lengths: ContentInfo, its [0], CompressedData, the
  // encapsulated content, its [0] and the octet string. Each needs two zero bytes to close, hence
  // the trailer of 12. The Python below cuts off the same 54 and 12 bytes, so the three numbers
  // must change together.
  const string header = FromHex(
      "3080060b2a864886f70d0109100109a0803080020100300d060b2a864886f70d0109100308"
      "308006092a864886f70d010701a0802480");
  const string trailer(12, '\0'), text = string(300'000, 'x') + "end";
  const string ours = Through<CmsCompressStage>(text, 999);
  ASSERT_TRUE(ours.starts_with(header) && ours.ends_with(trailer));
  const TempDir dir;
  // Python joins the octet string segments and unpacks them with its own zlib, so a mistake shared
  // by the two stages here cannot hide. In the loop k counts the extra length bytes: 82 03 e8
  // gives k = 2 and n = 1000.
  EXPECT_TRUE(dir.Python(R"(
import sys, zlib
d, z = sys.stdin.buffer.read()[54:-12], b''
while d:
    k = d[1] - 128 if d[1] > 128 else 0
    n = int.from_bytes(d[2:2 + k], 'big') if k else d[1]
    z, d = z + d[2 + k:2 + k + n], d[2 + k + n:]
sys.stdout.buffer.write(zlib.decompress(z)))",
                         ours) == text);

  const string theirs = dir.Python(
      "import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))", text);
  // Puts the whole zlib stream into a single segment, a shape that differs from a stream written
  // piece by piece.
  const auto wrap = [&](const string& z) {
    return header + string(BerSegment(z).view()) + trailer;
  };
  EXPECT_TRUE(Through<CmsDecompressStage>(wrap(theirs), 1) == text);
  // The first case lacks only the last byte of the checksum, so all the text can be unpacked and
  // the error has to come from noticing the early end. The second starts with 78 78, which fails
  // zlib's header check because 0x7878 leaves a remainder of 26 when divided by 31.
  for (const string& bad : {theirs.substr(0, theirs.size() - 1), "x" + theirs}) {
    CmsDecompressStage stage;
    stage.Attach(std::make_unique<Source>(wrap(bad)));
    EXPECT_EQ(stage.Drain(), error::kZlibData);
  }
}

TEST(SmimeStages, MicUndoesDotStuffingAndIsWrittenForReceipts) {
  const TempDir dir;
  AsyncMdnData stage("A: b");
  // Delivered byte by byte, so the dots that belong together arrive in separate reads.
  stage.Attach(std::make_unique<Source>("..x\r\n.\n...", 1));
  // An unknown digest code must be refused and still leave the stage able to take a proper one.
  EXPECT_EQ(stage.SelectDigest(DigestCode{7}), error::kUnsupportedStageUse);
  ASSERT_OK(stage.SelectDigest(DigestCode::kSha256));
  stage.undo_dot_stuffing = true;
  stage.output_folder = dir.path();
  stage.file_name = "mic";
  string out;
  ASSERT_OK(ReadAll(stage, out));
  // The stuffed dots stay in the output; only the digest is taken over the text without them.
  // There a doubled dot at the start of a line loses one, "..x" becoming ".x" and "..." becoming
  // "..", while the single dot on its own line stays. The header and a blank line count in both.
  EXPECT_EQ(out, "A: b\r\n\r\n..x\r\n.\n...");
  const string mic = dir.Run("openssl sha256 -binary | base64 -w0", "A: b\r\n\r\n.x\r\n.\n..");
  EXPECT_EQ(dir.Read("mic"), "<AsyncMDNVerificationData>\n<OriginalContentMIC>" + mic +
                                 ", sha-256\r\n</OriginalContentMIC>\n<OriginalMDNOptions>"
                                 "</OriginalMDNOptions>\n</AsyncMDNVerificationData>\n");
}

class Smime : public testing::Test {
 protected:
  // Alice signs and receives, so one key serves both directions. Her serial number 77 is fixed
  // because tests look for it in hexadecimal, as 4d.
  Smime() {
    pki.IssueCa("root");
    pki.Issue("alice", {.issuer = "root", .options = "-set_serial 77"});
    alice = PrivateCertificate(pki, "alice");
    builder.signers.push_back(alice);
    builder.recipients.push_back(alice);
    builder.SetSignatureHashAlgorithm(oid::kSha256);
    builder.SetEncryptionAlgorithm("aes");
  }

  /// The body of the message.
  string Build(const string& content, const SmimeLayers& layers, const string& headers = kHeaders,
               size_t step = kStageChunkSize) {
    // BuildMessage takes the source in through `chain` and leaves there the stage from which the
    // finished body is read. After a failure chain can be null, hence the check before reading.
    std::unique_ptr<StreamStage> chain = std::make_unique<Source>(content, step);
    string body;
    EXPECT_OK(builder.BuildMessage(headers, layers, chain));
    EXPECT_OK(chain ? ReadAll(*chain, body) : error::kFailed);
    return body;
  }
  // Valid for the latest Build only; the next one replaces them.
  string OuterHeaders() const { return builder.output_headers.c_str(); }

  Status Read(const string& headers, const string& body, const SmimeReadOptions& options,
              size_t step = kStageChunkSize) {
    // The reader gets the source by reference, so the fixture keeps it alive while a test goes on
    // using the reader.
    source = std::make_unique<Source>(body, step);
    // A new reader for each call keeps results, certificates and error texts of one message from
    // leaking into the next.
    reader = std::make_unique<SmimeReader>();
    reader->options = options;
    // Takes alice as she is at this moment. A test that assigns another certificate to her changes
    // the key the next Read decrypts with.
    reader->decryptor.recipient_certificates.push_back(alice);
    // Runs last before reading, so it can add to or override whatever was set above.
    if (prepare) prepare();
    return reader->ReadMessage(headers, *source);
  }
  Status Verify(const string& body) { return Read(OuterHeaders(), body, {.verify = true}); }

  string Openssl(const string& options, const string& input) {
    // -binary in the command below keeps openssl from translating line ends, which would change
    // random content and break its digest. The options come last and may name further files in the
    // same directory.
    pki.Write("input", input);
    return pki.Run("openssl cms -binary -in input " + options);
  }

  const string kSign = "-sign -signer alice.pem -inkey alice.key ";
  Pki pki;
  Certificate alice;
  SmimeBuilder builder;
  std::unique_ptr<Source> source;
  // Declared after source, so it is destroyed first and does not outlive what it reads from.
  std::unique_ptr<SmimeReader> reader;
  std::function<void()> prepare;
};

TEST_F(Smime, SignsWhatOpensslVerifies) {
  pki.Issue("ec", {.key = KeyKind::kP256, .issuer = "root"});
  const SmimeSigningOptions kVariants[] = {
      {.digest = DigestCode::kSha256},
      {.digest = DigestCode::kSha1, .use_pss = true},
      {.digest = DigestCode::kSha512, .use_pss = true, .by_key_identifier = true},
      {.digest = DigestCode::kSha384, .signed_attributes = false},
      {.digest = DigestCode::kSha224, .content_type = "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17"},
  };
  // From here on each message carries two signatures, one by alice's RSA key and one by an
  // elliptic curve key, and the variants must suit both.
  builder.signers.push_back(PrivateCertificate(pki, "ec"));
  // Nine sizes, attached and detached, make 18 turns over five variants. As five is odd, a variant
  // changes sides after a full round: the first is attached in turn 0 and detached in turn 5.
  // Adding a variant would make the number even and tie each one to a single side.
  size_t turn = 0;
  for (const size_t size : kSizes) {
    for (const bool detached : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << ' ' << detached);
      builder.signing = kVariants[turn++ % std::size(kVariants)];
      builder.detached_signature = detached;
      const string content = Noise(size);
      const string body = Build(content, {.sign = true, .base64_output = true});
      // openssl returns the signed entity, MIME headers included, whereas the reader splits the
      // headers off and its output is the content alone.
      EXPECT_TRUE(Openssl("-verify -crlfeol -CAfile root.pem", OuterHeaders() + body) ==
                  kHeaders + content);
      EXPECT_OK(Verify(body));
      EXPECT_TRUE(reader->output == content);
    }
  }
  ByteString signature;
  // The builder still has the settings of turn 17: detached, and kVariants[17 % 5], which is
  // SHA-512 with PSS by key identifier. As a detached signature does not hold the data, openssl
  // gets it through -content.
  ASSERT_OK(builder.SignBuffer("data", signature));
  pki.Write("data", "data");
  Openssl("-verify -inform DER -content data -CAfile root.pem", string(signature.view()));
}

TEST_F(Smime, VerifiesWhatOpensslSigns) {
  const char* const kVariants[] = {
      "-nodetach -outform DER",           "-crlfeol",
      "-nodetach -outform DER -stream",   "-crlfeol -noattr -md sha1",
      "-nodetach -outform PEM -keyid",    "-crlfeol -md sha512 -keyopt rsa_padding_mode:pss",
      "-nodetach -outform DER -md sha384"};
  for (const size_t size : kSizes) {
    for (const char* variant : kVariants) {
      SCOPED_TRACE(testing::Message() << size << ' ' << variant);
      const string content = Noise(size);
      const string message = Openssl(kSign + variant, kHeaders + content);
      // The headers are empty, so the reader has to tell DER, PEM and MIME text apart from the
      // message itself. Odd sizes are read byte by byte, which spreads that decision over many
      // reads.
      EXPECT_OK(Read("", message, {.verify = true}, size % 2 ? 1 : kStageChunkSize));
      EXPECT_TRUE(reader->output == content);
      EXPECT_EQ(reader->verifier.result().signer_certificate.GetDer(), alice.GetDer());
    }
  }
}

TEST_F(Smime, FindsABoundaryAtEveryPlaceAroundTheEndOfAChunk) {
  prepare = [this] { reader->verifier.normalize_line_endings = true; };
  // Growing the content by one byte moves the closing boundary by one, so over the 44 sizes it
  // passes across the end of a chunk and gets cut at different places.
  for (size_t size = kStageChunkSize - 40; size < kStageChunkSize + 4; ++size) {
    // The length 3 is given because the literal starts with a NUL, at which a string would
    // otherwise end. The final CRLF belongs to the content and must not be mistaken for the one
    // before the boundary.
    const string content = string("\0\r\n", 3) + string(size - 3, 'x') + "\r\n";
    // One CRLF becomes a bare LF after signing, as mail transport may do. The signature then holds
    // only if the verifier restores it, and the output must show the restored CRLF too.
    const string body = Replaced(Build(content, {.sign = true}), "\r\nx", "\nx");
    ASSERT_OK(Verify(body)) << size;
    ASSERT_TRUE(reader->output == content) << size;
  }
}

TEST_F(Smime, NeverAcceptsAlteredOrCutContent) {
  // GCM is needed here: with a CBC cipher a changed byte can decrypt to changed text without any
  // error, and the test could not hold.
  builder.SetEncryptionAlgorithm("AESGCM256");
  // The signer is therefore known only from prepare, which hands alice to each new reader.
  builder.signing.include_certificates = false;
  prepare = [this] { reader->verifier.signer_certificates.push_back(alice); };
  const struct {
    SmimeLayers layers;
    bool detached;
  } kCases[] = {{{.sign = true}, true},
                {{.sign = true}, false},
                {{.compress = true, .sign = true}, false},
                {{.encrypt = true}, false}};
  // Compression lies inside the signature, so altered compressed bytes have to be caught as well.
  builder.compress_before_signing = true;
  for (const auto& c : kCases) {
    builder.detached_signature = c.detached;
    const string body = Build("pay 100", c.layers);
    ASSERT_OK(Read(OuterHeaders(), body, {.auto_detect = true}));
    size_t harmless = 0;
    for (size_t i = 0; i < body.size(); ++i) {
      string altered = body;
      altered[i] ^= 1;
      // Versions, unsigned labels and the like may change, but never with any effect.
      if (Read(OuterHeaders(), altered, {.auto_detect = true}).ok()) {
        ++harmless;
        EXPECT_EQ(reader->output, "pay 100") << i;
      }
      // Cuts that remove fewer than five bytes are not judged, as they may take only closing bytes
      // that the content does not depend on.
      if (i + 4 < body.size()) {
        EXPECT_FALSE(Read(OuterHeaders(), body.substr(0, i), {.auto_detect = true}).ok()) << i;
      }
    }
    // A detached message has readable part headers and boundaries around the content, where more
    // changes are without effect. The bounds make the test fail if tolerance grows.
    EXPECT_LT(harmless, c.detached ? 200u : 32u);
  }
}

TEST_F(Smime, JudgesTheSignatureAroundCompressedContent) {
  builder.detached_signature = false;
  builder.compress_before_signing = true;
  string body = Build(Noise(100'000), {.compress = true, .sign = true});
  body[body.size() - 10] ^= 1;
  // The failure must be reported as one of the signature, not as one of the compressed data inside
  // it.
  EXPECT_EQ(Verify(body), error::kCmsVerificationFailed);
  EXPECT_EQ(reader->last_error_text(), "The message signature could not be verified.");
}

TEST_F(Smime, TakesTheDigestFromTheSignatureAndNotFromTheHeaders) {
  builder.SetSignatureHashAlgorithm(oid::kSha1);
  string body = Build("text", {.sign = true});
  // The headers now claim SHA-256 for a message signed with SHA-1. With the check on, the
  // contradiction alone is an error.
  const string lie = Replaced(OuterHeaders(), "sha1", "sha2_256");
  EXPECT_EQ(Read(lie, body, {.verify = true}), error::kCmsFailure);
  SmimeReadOptions options = {.verify = true, .ignore_micalg = true};
  options.required_signature_algorithms = "sha256";
  // Even with the header ignored, the required algorithm is compared with the one really used:
  // SHA-1 is refused although the header says what the option asks for.
  EXPECT_EQ(Read(lie, body, options), error::kUnsupportedCipher);
  // The list may contain spaces, and "sha-1" is understood like "sha1".
  options.required_signature_algorithms = "sha256, sha-1";
  EXPECT_OK(Read(lie, body, options));

  builder.detached_signature = false;
  body = Build("no header\r\n\r\ntext", {.sign = true, .base64_output = true}, "");
  // An opaque signature does not depend on micalg, so a wrong value is no error here. The content
  // was signed without headers, and its blank line must not make the reader take "no header" for
  // one.
  EXPECT_OK(Read(Replaced(OuterHeaders(), "name=", "micalg=md5; name="), body, {.verify = true}));
  EXPECT_EQ(reader->output, "no header\r\n\r\ntext");
}

TEST_F(Smime, TellsWhyASignerIsRefused) {
  string body = Build("text", {.sign = true});
  // Same length, so only the content differs. The signature over the attributes is still good, and
  // the text must name the digest as the cause.
  EXPECT_EQ(Verify(Replaced(body, "text", "next")), error::kCmsVerificationFailed);
  EXPECT_EQ(reader->last_error_text(),
            "Unable to verify signature: Message digest mismatch in signature.");
  prepare = [this] { reader->verifier.require_pss = true; };
  EXPECT_EQ(Verify(body), error::kCannotDecryptMessage);
  // A supplied certificate that is not the signer's makes the check fail, although the message
  // itself carries the right one.
  prepare = [this] {
    reader->verifier.signer_certificates.push_back(PublicCertificate(pki, "root"));
  };
  EXPECT_EQ(Verify(body), error::kCmsVerificationFailed);

  // Without this reset the wrong certificate would still be handed to the next reader.
  prepare = nullptr;
  builder.signing.include_certificates = false;
  body = Build("text", {.sign = true});
  EXPECT_EQ(Verify(body), error::kSignerCertificateNotProvided);
  // The error names the serial number in hexadecimal, 77 being 4d, so that the user knows which
  // certificate to supply.
  EXPECT_TRUE(reader->last_error_text().EndsWith("serial number is: 4d."));
  Recorder host;
  // Adding the certificate from within the signer event must be early enough: the same body that
  // just failed now verifies.
  host.on_signer = [this] { reader->verifier.signer_certificates.push_back(alice); };
  prepare = [&] { reader->listener = &host; };
  EXPECT_OK(Verify(body));
  EXPECT_EQ(Read("", "text", {.require_signed = true}), error::kMissingSmimeLayer);
}

// A second judge of AuthEnvelopedData (RFC 5083) beside openssl, which takes the authenticated
// attributes, when there are any, as the additional data of the tag.
constexpr std::string_view kOpenAuthEnveloped = R"(
import base64, sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
d = base64.b64decode(sys.stdin.read())
def parse(i):
    tag, n, i = d[i], d[i + 1], i + 2
    if n > 128: n, i = int.from_bytes(d[i:i + n - 128], 'big'), i + n - 128
    elif n == 128: n = None
    if not tag & 32 or tag == 0xA1: return d[i:i + n], i + n
    items, end = [], n is not None and i + n
    while i < end if end else d[i]:
        item, i = parse(i)
        items.append(item)
    return items, end or i + 2
_, [recipient], [_, [_, [nonce, _]], segments], *attributes, mac = parse(0)[0][1][0]
aad = bytes([0x31, len(attributes[0])]) + attributes[0] if attributes else b''
h, oaep = hashes.SHA256(), recipient[2][0][-1] == 7
key = serialization.load_pem_private_key(open('alice.key', 'rb').read(), None).decrypt(
    recipient[3], padding.OAEP(padding.MGF1(h), h, None) if oaep else padding.PKCS1v15())
sys.stdout.buffer.write(AESGCM(key).decrypt(nonce, b''.join(segments) + mac, aad))
)";

// AuthEnvelopedData for alice, by Python's cryptography: with a tag of TAG bytes (the GCM tag
// cut to its first bytes, RFC 5084 section 3.2; its length left out of the parameters when None),
// authenticated attributes when ATTRS, as RFC 5083 allows and some writers send (openssl 3.0
// cannot parse such a message), and an unauthenticated one when UNAUTH. The three are set on a
// line before this.
constexpr std::string_view kSealWithAttributes = R"(
import datetime, os, sys
from asn1crypto import cms, core, x509
from cryptography import x509 as cx
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.serialization import Encoding
class GcmParameters(core.Sequence):  # RFC 5084 section 3.2
    _fields = [('aes_nonce', core.OctetString), ('aes_icvlen', core.Integer, {'optional': True})]
pem = cx.load_pem_x509_certificate(open('alice.pem', 'rb').read())
cert = x509.Certificate.load(pem.public_bytes(Encoding.DER))
key, nonce = os.urandom(16), os.urandom(12)
attrs = cms.CMSAttributes([
    cms.CMSAttribute({'type': 'content_type', 'values': ['data']}),
    cms.CMSAttribute({'type': 'signing_time', 'values': [cms.Time(
        name='utc_time', value=datetime.datetime(2026, 5, 1, tzinfo=datetime.timezone.utc))]})])
sealed = AESGCM(key).encrypt(nonce, sys.stdin.buffer.read(), attrs.dump() if ATTRS else b'')
ciphertext, mac = sealed[:-16], sealed[-16:][:TAG or 12]
parameters = {'aes_nonce': nonce}
if TAG: parameters['aes_icvlen'] = TAG
recipient = cms.KeyTransRecipientInfo({
    'version': 'v0',
    'rid': cms.RecipientIdentifier(name='issuer_and_serial_number', value=cms.IssuerAndSerialNumber(
        {'issuer': cert.issuer, 'serial_number': cert.serial_number})),
    'key_encryption_algorithm': {'algorithm': 'rsaes_pkcs1v15'},
    'encrypted_key': pem.public_key().encrypt(key, padding.PKCS1v15())})
content = cms.EncryptedContentInfo({
    'content_type': 'data',
    'content_encryption_algorithm': {'algorithm': 'aes128_gcm',
                                     'parameters': GcmParameters(parameters)},
    'encrypted_content': ciphertext})
enveloped = {'version': 'v0', 'recipient_infos': [cms.RecipientInfo(name='ktri', value=recipient)],
             'auth_encrypted_content_info': content, 'mac': mac}
if ATTRS: enveloped['auth_attrs'] = attrs
if UNAUTH: enveloped['unauth_attrs'] = cms.CMSAttributes([
    cms.CMSAttribute({'type': 'signing_time', 'values': [cms.Time(
        name='utc_time', value=datetime.datetime(2026, 6, 1, tzinfo=datetime.timezone.utc))]})])
sys.stdout.buffer.write(cms.ContentInfo({
    'content_type': 'authenticated_enveloped_data',
    'content': cms.AuthEnvelopedData(enveloped)}).dump())
)";

TEST_F(Smime, ExchangesEnvelopesWithOpenssl) {
  // RC2 and single DES live in the legacy provider of openssl 3. Once a provider is named the
  // default one is no longer loaded by itself, so it must be named too. The spaces at both ends
  // separate it from the options around it.
  const string legacy = " -provider legacy -provider default ";
  // A row joins two independent directions and need not name the same cipher twice: in the last,
  // "des" is what the builder writes and AES-192 with OAEP is what the reader gets.
  const struct {
    const char* ours;
    const char* theirs;
  } kCiphers[] = {{"aes", "-aes128"},          {"AESCBC256", "-aes256 -stream"},
                  {"3des", "-des3 -keyid"},    {"aesgcm", "-aes-128-gcm"},
                  {"rc2cbc64", "-rc2-64"},     {"AESGCM256", "-aes-256-gcm -stream"},
                  {"rc2", "-rc2-128 -stream"}, {"des", "-aes192 -keyopt rsa_padding_mode:oaep"}};
  size_t turn = 0;
  for (const size_t size : kSizes) {
    // The value of i picks plain PKCS #1 transport, OAEP or the key identifier. Nine sizes times
    // three make 27 turns, and since 8 and 3 share no factor, the first 24 already pair each
    // cipher with each of the three.
    for (int i = 0; i < 3; ++i, ++turn) {
      const auto& c = kCiphers[turn % std::size(kCiphers)];
      SCOPED_TRACE(testing::Message() << size << ' ' << c.ours);
      const string content = Noise(size);
      const size_t step = size % 2 ? 1 : kStageChunkSize;
      builder.SetEncryptionAlgorithm(c.ours);
      builder.envelope.transport.use_oaep = i == 1;
      builder.envelope.by_key_identifier = i == 2;
      // Empty headers leave the encrypted data equal to the content, so openssl's result can be
      // compared directly.
      const string body = Build(content, {.encrypt = true, .base64_output = true}, "", step);
      EXPECT_TRUE(Openssl("-decrypt -recip alice.pem -inkey alice.key" + legacy,
                          OuterHeaders() + body) == content);
      // Only the GCM ciphers produce this type. The Python script opens it without openssl's CMS
      // code and also checks the tag.
      if (builder.output_headers.Contains("authEnveloped-data")) {
        EXPECT_TRUE(pki.Python(kOpenAuthEnveloped, body) == content);
      }

      const string message = Openssl(
          string("-encrypt -recip alice.pem -outform ") + (i ? "DER" : "PEM") + legacy + c.theirs,
          content);
      EXPECT_OK(Read("", message, {.decrypt = true}, step));
      EXPECT_TRUE(reader->output == content);
    }
  }
}

TEST_F(Smime, ReadsAuthenticatedAttributesThatOthersWrite) {
  const string content = Noise(5000);
  const string message =
      pki.Python("TAG, ATTRS, UNAUTH = 16, True, False\n" + string(kSealWithAttributes), content);
  ASSERT_OK(Read("", message, {.decrypt = true}));
  EXPECT_TRUE(reader->output == content);

  // The tag covers the attributes: a changed signing time opens nothing.
  string altered = message;
  const size_t time = altered.find("260501000000Z");
  ASSERT_NE(time, string::npos);
  // Offset 3 is the second digit of the month, so 260501 becomes 260201. That is still a
  // well-formed date, which leaves the tag as the only thing that can object.
  altered[time + 3] = '2';
  EXPECT_EQ(Read("", altered, {.decrypt = true}), error::kCannotDecryptMessage);
}

TEST_F(Smime, ReadsAesGcmTagsOfEveryLengthAndUnauthenticatedAttributes) {
  const string content = Noise(3000);
  for (const char* tag : {"None", "12", "13", "14", "15", "16"}) {
    for (const bool unauthenticated : {false, true}) {
      SCOPED_TRACE(testing::Message() << tag << (unauthenticated ? " with unauthAttrs" : ""));
      const string message =
          pki.Python(string("TAG, ATTRS, UNAUTH = ") + tag + ", False, " +
                         (unauthenticated ? "True" : "False") + "\n" + string(kSealWithAttributes),
                     content);
      // openssl opens it too, but for parameters without the tag length, which openssl 3.0
      // cannot read though RFC 5084 gives 12 as their default, and for unauthAttrs, which it
      // cannot parse either.
      if (std::string_view(tag) != "None" && !unauthenticated) {
        EXPECT_TRUE(Openssl("-decrypt -inform DER -recip alice.pem -inkey alice.key", message) ==
                    content);
      }
      ASSERT_OK(Read("", message, {.decrypt = true})) << reader->last_error_text().view();
      EXPECT_TRUE(reader->output == content);
      // The tag is checked whole, whatever its length: its last byte, the message's last
      // without unauthAttrs, changed opens nothing.
      if (!unauthenticated) {
        string altered = message;
        altered.back() ^= 1;
        EXPECT_EQ(Read("", altered, {.decrypt = true}), error::kCannotDecryptMessage);
      }
    }
  }
  // Lengths that RFC 5084 does not allow.
  for (const char* tag : {"11", "17"}) {
    SCOPED_TRACE(tag);
    const string message = pki.Python(
        string("TAG, ATTRS, UNAUTH = ") + tag + ", False, False\n" + string(kSealWithAttributes),
        content);
    // For 17 the script can still write only the 16 tag bytes there are, so the refusal must come
    // from the length stated in the parameters.
    EXPECT_EQ(Read("", message, {.decrypt = true}), error::kCannotDecryptMessage);
    EXPECT_EQ(reader->last_error_text(),
              "The tag length of AES-GCM must be 12 to 16 bytes (RFC 5084 section 3.2).");
  }
}

TEST_F(Smime, TellsWhyAnEnvelopeStaysShut) {
  // The twin has alice's issuer and serial number but another key. A reader that holds it finds a
  // matching recipient and fails only when it tries to unwrap the content key.
  pki.Issue("twin", {.issuer = "root", .options = "-set_serial 77"});
  const string primitive = Openssl("-encrypt -recip alice.pem -outform DER -aes128", "text");
  const string chunked = Build("text", {.encrypt = true});
  // Bytes after the end of the structure are an error, even though the envelope before them is
  // complete.
  EXPECT_EQ(Read("", chunked + "x", {.decrypt = true}), error::kDerMalformed);
  prepare = [this] { reader->decryptor.require_oaep = true; };
  EXPECT_EQ(Read("", chunked, {.decrypt = true}), error::kCannotDecryptMessage);

  Recorder host;
  prepare = [&] {
    reader->listener = &host;
    // The read succeeds once the recipients are reported, which lets a caller find out whose key
    // is needed.
    reader->decryptor.recipients_only = true;
  };
  EXPECT_OK(Read("", chunked, {.decrypt = true}));
  EXPECT_EQ(host.log, "CN=root 4d AESCBC128\n");

  prepare = nullptr;
  // Affects only the readers made from now on; both messages were encrypted for the first alice.
  alice = PrivateCertificate(pki, "twin");
  for (const string& message : {primitive, chunked}) {
    EXPECT_EQ(Read("", message, {.decrypt = true}), error::kCannotDecryptMessage);
    EXPECT_EQ(reader->last_error_text(), "Unable to decrypt message.");
  }
  // Root is not among the recipients, so the status is another one: no key fits, as opposed to a
  // key that fits by name and fails.
  alice = PrivateCertificate(pki, "root");
  EXPECT_EQ(Read("", chunked, {.decrypt = true}), error::kNoDecryptionKey);

  builder.recipients.push_back(alice);
  std::unique_ptr<StreamStage> chain = std::make_unique<MemorySourceStage>("secret");
  EXPECT_EQ(builder.BuildMessage("", {.encrypt = true}, chain), error::kCmsFailure);
  // One refused recipient fails the whole message, though alice alone would do. The null chain
  // matters as much as the status: a caller who ignored the error could otherwise read on and send
  // "secret" unencrypted.
  EXPECT_EQ(chain, nullptr);
}

TEST_F(Smime, PeelsEveryCombinationOfLayers) {
  const string content = Noise(70'000);
  const string headers = "Content-Transfer-Encoding: BASE64\r\n";
  builder.apply_input_transfer_encoding = true;
  // Bits 0 to 3 fill the SmimeLayers fields in the order of their declaration, bit 2 being the
  // signature and bit 3 the Base64 output. Bits 4 to 6 vary the builder's settings.
  for (int bits = 0; bits < 128; ++bits) {
    const auto bit = [bits](int n) { return (bits >> n & 1) != 0; };
    // The lowest three bits zero means no layer for the reader to peel. This drops 16 of the 128
    // values and leaves 112.
    if (bits % 8 == 0) continue;
    builder.detached_signature = bit(4);
    builder.compress_before_signing = bit(5);
    builder.binary_signature_part = bit(6);
    const string body = Build(content, {bit(0), bit(1), bit(2), bit(3)}, headers);
    ASSERT_OK(Read(OuterHeaders(), body, {.auto_detect = true})) << bits;
    EXPECT_TRUE(reader->output == content) << bits;
    // The inner headers must come back unchanged, their BASE64 claim included, while the output is
    // the raw content again.
    EXPECT_EQ(reader->headers, headers);
    // Automatic detection switches on verification exactly when a signature was found.
    EXPECT_EQ(reader->options.verify, bit(2));
  }
}

TEST_F(Smime, LogsStructuresAndLayersButNoKey) {
  Recorder writing, reading;
  builder.log_target = &writing;
  const string body = Build("text", {.encrypt = true, .sign = true});
  EXPECT_EQ(writing.dumps[".input"], kHeaders + "text");
  // Encryption is the outermost layer here, so its dump must equal the finished message with its
  // headers.
  EXPECT_EQ(writing.dumps[".encrypt"], OuterHeaders() + body);

  prepare = [&] { reader->log_target = &reading; };
  ASSERT_OK(Read(OuterHeaders(), body, {.auto_detect = true, .output_file = pki.Path("out")}));
  EXPECT_EQ(pki.Read("out"), "text");
  // What the reader gets by decrypting must be, byte for byte, what the builder had after signing;
  // this also fixes the order of the two layers.
  EXPECT_EQ(reading.dumps[".decrypt"], writing.dumps[".sign"]);
  // The leading line break in each pattern makes sure the label starts a line, and 256 bytes is
  // the signature length of a 2048-bit RSA key.
  for (const char* line : {"\nSerialNumber    : 4d\n", "\nSubject          : CN=alice\n",
                           "\nSignatureVal : (256 bytes) ", "\nSigned digest: "}) {
    EXPECT_NE(writing.log.find(line), string::npos) << line;
    EXPECT_NE(reading.log.find(line), string::npos) << line;
  }
  // The log shows that a key was unwrapped but masks its value. Keep the mask when changing the
  // log format, as logs are often passed on.
  EXPECT_NE(reading.log.find("Decrypted secret key: ******\n"), string::npos);
}

}  // namespace
}  // namespace vellumark::test
