/*
 * Runs one S/MIME component against the openssl command line, so that each side reads what the
 * other wrote. The fixture issues a root and a leaf certificate, feeds text or files to the
 * component, runs one operation through Do, and compares the output, headers, algorithm OIDs and
 * error text it leaves behind. One component serves a whole test in most cases, so input, output
 * file and flags set for one operation stay in force until the test clears or changes them.
 * Further tests cover line endings, memory bounds on decompression, event reports and refusals.
 */
#include "family/smime/smime_component.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "family/smime/smime_errors.h"
#include "support/certificates.h"
#include "support/expect.h"
#include "support/peak_memory.h"

namespace vellumark::test {
namespace {

using std::string;

// Event sink that keeps what it is told in vectors, so a test can check both the details and the
// order of the calls. SetCodePage only parks its value; the next recipient or signer event takes
// it into pages, which therefore has one entry per detail event.
struct Recorder : SmimeEventSink {
  void SetCodePage(int code_page) override { page = code_page; }
  void RecipientDetails(std::string_view issuer, std::string_view serial, std::string_view,
                        std::string_view) override {
    recipients.push_back(string(issuer) + " " + string(serial));
    // Taking the page also puts -1 back, so a second detail event without its own SetCodePage call
    // would record -1 instead of repeating the earlier page.
    pages.push_back(std::exchange(page, -1));
  }
  void SignerDetails(std::string_view issuer, std::string_view serial, std::string_view,
                     std::string_view certificate) override {
    signers.push_back(string(issuer) + " " + string(serial));
    // Overwritten by each signer event, so it speaks for the last signer only; the test that reads
    // it first asserts that there is exactly one.
    with_certificate = !certificate.empty();
    pages.push_back(std::exchange(page, -1));
  }
  /// The code page each event was told just before it, or -1.
  int page = -1;
  std::vector<int> pages;
  std::vector<string> recipients;
  std::vector<string> signers;
  bool with_certificate = false;
};

/// Whether a "issuer serial" line ends in the serial number 77, in hexadecimal of either case.
bool NamesSerial77(const string& line) { return line.ends_with(" 4D") || line.ends_with(" 4d"); }

// Gives each test its own keys and a fresh component. The certificate with its private key is
// prepared but not installed, so a test that signs or decrypts must assign alice to
// smime.certificate itself.
class SmimeComponentTest : public testing::Test {
 protected:
  SmimeComponentTest() {
    pki.IssueCa("root");
    // The fixed serial lets the event tests recognise the certificate: 77 is 4 * 16 + 13, hence 4D
    // in hexadecimal, which NamesSerial77 looks for.
    pki.Issue("alice", {.issuer = "root", .options = "-set_serial 77"});
    alice = PrivateCertificate(pki, "alice");
  }

  /// Runs `openssl cms` over `input` and answers its output.
  string Openssl(const string& options, const string& input) {
    // Each call overwrites the same file, so only the latest input is on disk. The options go last
    // in the command because some of them end in a bare file name, such as alice.pem for the
    // recipient.
    pki.Write("input", input);
    return pki.Run("openssl cms -binary -crlfeol -in input " + options);
  }
  /// The message our last operation wrote, with its headers.
  string Message() const {
    // The added line break makes the blank line between headers and body. This fits only while
    // include_headers is off; with it on, output_message already carries the headers and is used
    // alone.
    return string(smime.output_headers().view()) + "\r\n" + string(smime.output_message.view());
  }

  // The text has headers of its own, inside the protected part. After decrypting or verifying, the
  // component is expected to split them: the Content-Type line in output_headers, the rest in
  // output_message.
  const string kContent = "Content-Type: text/plain\r\n\r\npay 100 to alice\r\n";
  Pki pki;
  Certificate alice;
  SmimeComponent smime;
};

TEST_F(SmimeComponentTest, EncryptsWhatOpensslDecrypts) {
  smime.recipient_certs.push_back(PublicCertificate(pki, "alice"));
  // There is no line break at the end, and the decrypted text is expected to have none either, so
  // an added one would show.
  smime.input_message = "pay 100 to alice";
  // The default is 3DES, and the content goes under the default headers.
  ASSERT_OK(smime.Do(SmimeComponent::kEncrypt));
  EXPECT_EQ(smime.encryption_algorithm(), "1.2.840.113549.3.7");
  EXPECT_EQ(Openssl("-decrypt -recip alice.pem -inkey alice.key", Message()),
            "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: "
            "8bit\r\n\r\npay 100 to alice");
  // Asks openssl to dump the CMS structure, which proves the cipher really used and not just the
  // OID that the component reports.
  EXPECT_NE(Openssl("-cmsout -print", Message()).find("des-ede3-cbc"), string::npos);

  smime.SetEncryptionAlgorithm("aescbc256");
  EXPECT_EQ(smime.encryption_algorithm(), "2.16.840.1.101.3.4.1.42");
  smime.include_headers = true;
  // These headers take the place of the default ones: the decrypted text below shows the given
  // Content-Type and no Content-Transfer-Encoding line.
  smime.SetInputHeaders("Content-Type: application/octet-stream\r\n");
  ASSERT_OK(smime.Do(SmimeComponent::kEncrypt));
  EXPECT_EQ(
      Openssl("-decrypt -recip alice.pem -inkey alice.key", string(smime.output_message.view())),
      "Content-Type: application/octet-stream\r\n\r\npay 100 to alice");
}

TEST_F(SmimeComponentTest, AsksForTheRc2KeySizeItIsGiven) {
  smime.recipient_certs.push_back(PublicCertificate(pki, "alice"));
  smime.input_message = "legacy";
  // OpenSSL 3 keeps RC2 in its legacy provider. Naming any provider stops the default one from
  // loading by itself, so both must be named.
  const string legacy = "-provider legacy -provider default ";
  const struct {
    const char* name;
    // Hexadecimal, as openssl prints it: 128 key bits give 58 or 3A, 64 bits give 120 or 78, and
    // 40 bits give 160 or A0.
    const char* version;
  } kCases[] = {{"RC2CBC128", "3A"}, {"RC2CBC64", "78"}, {"RC2CBC40", "A0"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    smime.SetEncryptionAlgorithm(c.name);
    // The held value is the one OID that names every key size.
    EXPECT_EQ(smime.encryption_algorithm(), "1.2.840.113549.3.2");
    ASSERT_OK(smime.Do(SmimeComponent::kEncrypt));
    // RFC 2268 section 6: the parameter version (58, 120 or 160) tells the effective key bits.
    const string printed = Openssl(legacy + "-cmsout -print", Message());
    EXPECT_NE(printed.find("rc2-cbc"), string::npos);
    // The OID is the same in all three cases, so this number is what tells whether the requested
    // key size reached the message.
    EXPECT_NE(printed.find("INTEGER           :" + string(c.version)), string::npos) << printed;
    // Searches for the text behind a blank line because the decrypted content starts with the
    // default headers.
    EXPECT_NE(Openssl(legacy + "-decrypt -recip alice.pem -inkey alice.key", Message())
                  .find("\r\n\r\nlegacy"),
              string::npos);
  }
}

// Decryption itself has all it needs here; only the folder of the output file is absent, so the
// failure must come from opening that file.
TEST_F(SmimeComponentTest, NamesTheOutputFileThatItCannotCreate) {
  smime.certificate = alice;
  smime.input_message = Openssl("-encrypt -aes256 alice.pem", kContent);
  const string missing = pki.Path("no-such-folder/out.txt");
  smime.output_file = missing;
  EXPECT_EQ(smime.Do(SmimeComponent::kDecrypt), error::kFailed);
  const string text(smime.last_error_text().view());
  // Finding the text at position 0 means that the message starts with it. The part between this
  // start and the system's reason is left open.
  EXPECT_EQ(text.rfind("Could not open file '" + missing + "' for writing. ", 0), 0u) << text;
  EXPECT_NE(text.find(": No such file or directory."), string::npos) << text;
}

TEST_F(SmimeComponentTest, DecryptsWhatOpensslEncrypts) {
  smime.certificate = alice;
  smime.input_message = Openssl("-encrypt -aes256 alice.pem", kContent);
  ASSERT_OK(smime.Do(SmimeComponent::kDecrypt)) << smime.last_error_text().view();
  EXPECT_EQ(smime.output_message, "pay 100 to alice\r\n");
  EXPECT_EQ(smime.output_headers(), "Content-Type: text/plain\r\n");
  EXPECT_EQ(smime.encryption_algorithm(), "2.16.840.1.101.3.4.1.42");
  EXPECT_EQ(smime.encryption_padding_scheme, "RSAES-PKCS1-v1_5");
  EXPECT_NE(smime.input_headers().view().find("enveloped-data"), string::npos);
  // A query through DoConfig leaves its answer as text in config_answer; the status only says
  // whether the query was understood.
  ASSERT_OK(smime.DoConfig("InputMessageEncrypted"));
  EXPECT_EQ(smime.config_answer(), "True");

  // The same from a file, into a file.
  smime.input_file = pki.Write("message.p7m", string(smime.input_message.view()));
  // Emptied after the copy to the file was made, so that the message can now come only from
  // input_file.
  smime.input_message.Clear();
  smime.output_file = pki.Path("out.txt");
  ASSERT_OK(smime.Do(SmimeComponent::kDecrypt)) << smime.last_error_text().view();
  EXPECT_EQ(pki.Read("out.txt"), "pay 100 to alice\r\n");

  Recorder events;
  smime.set_events(&events);
  smime.SetCodePage(65001);
  // Both file names are still set from the step above and would otherwise stay in force for the
  // next operation.
  smime.output_file.Clear();
  smime.input_file.Clear();
  smime.input_message = Openssl("-encrypt -aes256 alice.pem", kContent);
  ASSERT_OK(smime.Do(SmimeComponent::kGetRecipientInfo));
  ASSERT_EQ(events.recipients.size(), 1u);
  EXPECT_TRUE(NamesSerial77(events.recipients[0])) << events.recipients[0];
  // One entry of 65001 shows that the page was announced before the recipient. Had the
  // announcement come later or not at all, the entry would be -1.
  EXPECT_EQ(events.pages, std::vector<int>{65001});
}

TEST_F(SmimeComponentTest, SignsWhatOpensslVerifies) {
  smime.certificate = alice;
  smime.input_message = "pay 100 to alice\r\n";
  smime.SetInputHeaders("Content-Type: text/plain\r\n");
  // A detached signature leaves the text readable beside it; the other form carries the text
  // within the CMS structure. Verification must yield the same content from both.
  for (const bool detached : {true, false}) {
    SCOPED_TRACE(detached);
    smime.detached_signature = detached;
    ASSERT_OK(smime.Do(SmimeComponent::kSign)) << smime.last_error_text().view();
    EXPECT_EQ(Openssl("-verify -CAfile root.pem", Message()),
              "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\npay 100 to "
              "alice\r\n");
    // In text mode too, which digests the canonical form of what it reads.
    pki.Write("signed.eml", Message());
    // Only the exit code counts here, since the content was compared above; openssl exits with 0
    // when the signature and the chain to root.pem hold.
    EXPECT_EQ(
        pki.Try("openssl smime -verify -CAfile root.pem -in signed.eml -out /dev/null").exit_code,
        0);
  }
  // The OID of SHA-256, expected here although the test never chooses a hash.
  EXPECT_EQ(smime.signature_hash_algorithm(), "2.16.840.1.101.3.4.2.1");

  // Signed and then encrypted: openssl opens the envelope, then checks the signature inside.
  smime.recipient_certs.push_back(PublicCertificate(pki, "alice"));
  smime.SetEncryptionAlgorithm("AESCBC128");
  smime.detached_signature = true;
  ASSERT_OK(smime.Do(SmimeComponent::kSignAndEncrypt)) << smime.last_error_text().view();
  // What comes out of the envelope is a complete signed message with its own headers, so it can go
  // straight back in as the input of the verification.
  const string inner = Openssl("-decrypt -recip alice.pem -inkey alice.key", Message());
  EXPECT_NE(Openssl("-verify -CAfile root.pem", inner).find("pay 100 to alice"), string::npos);
}

TEST_F(SmimeComponentTest, NormalizesLineBreaksBeforeSigning) {
  smime.certificate = alice;
  smime.normalize_crlf = true;
  // Mixes both kinds of line end: the lone line feeds after "one" and "three" gain a carriage
  // return, while the pair after "two" must not be doubled.
  smime.input_message = "one\ntwo\r\nthree\n";
  ASSERT_OK(smime.Do(SmimeComponent::kSign)) << smime.last_error_text().view();
  // The normalized text is written back to input_message, so a caller sees its own input changed
  // after signing.
  EXPECT_EQ(smime.input_message, "one\r\ntwo\r\nthree\r\n");
  EXPECT_NE(Openssl("-verify -CAfile root.pem", Message()).find("one\r\ntwo\r\nthree\r\n"),
            string::npos);
}

TEST_F(SmimeComponentTest, SignsAFileUnderTheTypeOfItsName) {
  smime.certificate = alice;
  // The length is given because the data holds a zero byte, at which a plain literal would be cut
  // off: 5 characters, the bytes 00 and FF, and CR LF make 9.
  const string data("%PDF-\x00\xFF\r\n", 9);
  smime.input_file = pki.Write("report.pdf", data);
  smime.output_file = pki.Path("signed.eml");
  // The output file then holds a whole message, headers included, which openssl can read without
  // help from Message().
  smime.include_headers = true;
  ASSERT_OK(smime.Do(SmimeComponent::kSign)) << smime.last_error_text().view();
  // The body goes out in the transfer encoding that its headers name.
  EXPECT_EQ(
      pki.Run("openssl cms -verify -binary -crlfeol -CAfile root.pem -in signed.eml"),
      "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0A/w0K");
}

// Covers both signature layouts, first intact, then with one changed character, then given to the
// wrong operation.
TEST_F(SmimeComponentTest, VerifiesWhatOpensslSignsAndRefusesAChangedSignature) {
  // The empty variant is openssl's default, a detached signature in a multipart message; -nodetach
  // puts the content inside the CMS.
  for (const char* variant : {"", "-nodetach"}) {
    SCOPED_TRACE(variant);
    const string signed_message =
        Openssl(string("-sign -signer alice.pem -inkey alice.key ") + variant, kContent);
    smime.input_message = signed_message;
    ASSERT_OK(smime.Do(SmimeComponent::kVerifySignature)) << smime.last_error_text().view();
    EXPECT_EQ(smime.output_message, "pay 100 to alice\r\n");
    EXPECT_EQ(smime.signer_cert.GetDer(), alice.GetDer());
    EXPECT_EQ(smime.GetSignerCertCount(), 1);
    EXPECT_EQ(smime.signature_scheme, "RSASSA-PKCS1-v1_5");
    ByteString der;
    ASSERT_OK(smime.GetSignerCertEncoded(0, der));
    // Indexes run from 0 to count - 1, so with a single signer the index 1 is already out of
    // range.
    EXPECT_EQ(smime.GetSignerCertEncoded(1, der), error::kOutOfRange);
    EXPECT_EQ(smime.last_error_text(),
              "The count cannot be a negative number or larger than count");
    ASSERT_OK(smime.DoConfig("InputMessageSigned"));
    EXPECT_EQ(smime.config_answer(), "True");

    // A changed byte of the signature value, near the end of the CMS.
    string changed = signed_message;
    // Finds the end of the base64 text. With -nodetach it runs to the last character that is no
    // line break; in a multipart message it stops at the blank line before the closing boundary.
    const size_t end =
        *variant ? changed.find_last_not_of("\r\n") + 1 : changed.rfind("\r\n\r\n------");
    ASSERT_NE(end, string::npos);
    // Base64 padding is at most two characters, so twelve back from the end lies clear of it. An A
    // turns into B and anything else into A, so the text is sure to differ.
    changed[end - 12] = changed[end - 12] == 'A' ? 'B' : 'A';
    smime.input_message = changed;
    // Drops the certificate that the successful run filled in, so the failing run does not start
    // with it.
    smime.signer_cert = {};
    EXPECT_FALSE(smime.Do(SmimeComponent::kVerifySignature).ok());

    // Decrypting a message that is only signed says so.
    smime.certificate = alice;
    smime.input_message = signed_message;
    EXPECT_EQ(smime.Do(SmimeComponent::kDecrypt), error::kSmimeNotEncrypted);
    EXPECT_EQ(smime.last_error_text(), "Unable to decrypt message.");
  }
}

TEST_F(SmimeComponentTest, ReadsMessagesWithLineFeedsAlone) {
  // openssl's default, and how Unix mail stores messages: LF line ends throughout.
  const string content = "Content-Type: text/plain\n\npay 100 to alice\n";
  pki.Write("input", content);
  const struct {
    const char* name;
    const char* command;
    int operation;
  } kCases[] = {
      {"enveloped", "openssl cms -encrypt -aes256 -in input alice.pem", SmimeComponent::kDecrypt},
      {"opaque signed", "openssl cms -sign -nodetach -signer alice.pem -inkey alice.key -in input",
       SmimeComponent::kVerifySignature},
      // Clear-signed: the signature covers the canonical form, CR LF (RFC 5751 3.1.1).
      {"clear signed", "openssl smime -sign -signer alice.pem -inkey alice.key -in input",
       SmimeComponent::kVerifySignature},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const string message = pki.Run(c.command);
    // The signed part alone is written in its canonical form.
    const string frame = message.substr(0, message.find("Content-Type: text/plain"));
    ASSERT_EQ(frame.find('\r'), string::npos);
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "file" : "memory");
      // A new component for each round, so headers, output or file names of an earlier round
      // cannot make a later one pass.
      SmimeComponent reader;
      reader.certificate = alice;
      if (from_file) {
        reader.input_file = pki.Write("message.eml", message);
      } else {
        reader.input_message = message;
      }
      ASSERT_OK(reader.Do(c.operation)) << reader.last_error_text().view();
      EXPECT_NE(reader.output_message.view().find("pay 100 to alice"), string::npos)
          << reader.output_message.view();
      EXPECT_NE(reader.input_headers().view().find("MIME-Version: 1.0"), string::npos)
          << reader.input_headers().view();
    }
    // The readable text occurs only in the clear-signed message; in the opaque one it is hidden in
    // base64, where a plain replacement could not reach it.
    if (c.operation == SmimeComponent::kVerifySignature &&
        message.find("pay 100") != string::npos) {
      // The signed text changed: the digest no longer matches.
      string changed = message;
      // The replacement is as long as the original, 7 characters, so the layout of the message
      // stays the same and only the signed content differs.
      changed.replace(changed.find("pay 100"), 7, "pay 900");
      SmimeComponent reader;
      reader.input_message = changed;
      EXPECT_FALSE(reader.Do(c.operation).ok());
    }
  }
}

TEST_F(SmimeComponentTest, TakesAMessageWithoutHeadersAsItsBody) {
  smime.SetInputHeaders("X-Before: kept\r\n");
  // DER output is raw CMS without a MIME header. The whole input must then count as body, and the
  // headers set beforehand must survive.
  smime.input_message =
      Openssl("-sign -nodetach -outform DER -signer alice.pem -inkey alice.key", kContent);
  ASSERT_OK(smime.Do(SmimeComponent::kVerifySignature)) << smime.last_error_text().view();
  EXPECT_EQ(smime.output_message, "pay 100 to alice\r\n");
  EXPECT_EQ(smime.input_headers(), "X-Before: kept\r\n");
}

TEST_F(SmimeComponentTest, OpensWhatOpensslSignsAndThenEncrypts) {
  const string signed_message =
      Openssl("-sign -nodetach -signer alice.pem -inkey alice.key", kContent);
  smime.certificate = alice;
  smime.input_message = Openssl("-encrypt -aes-128-cbc alice.pem", signed_message);
  // One call removes both layers, and the results of both remain readable: the cipher of the
  // envelope and the scheme of the signature within.
  ASSERT_OK(smime.Do(SmimeComponent::kDecryptAndVerifySignature)) << smime.last_error_text().view();
  EXPECT_EQ(smime.output_message, "pay 100 to alice\r\n");
  EXPECT_EQ(smime.encryption_algorithm(), "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(smime.signature_scheme, "RSASSA-PKCS1-v1_5");
}

TEST_F(SmimeComponentTest, DecompressesCompressedData) {
  SmimeBuilder builder;
  // The chain starts as a plain source of the content. BuildMessage works on this same pointer,
  // and reading from it afterwards yields the compressed, encoded body.
  std::unique_ptr<StreamStage> chain = std::make_unique<MemorySourceStage>(kContent);
  ASSERT_OK(builder.BuildMessage("", {.compress = true, .base64_output = true}, chain));
  string body;
  char buffer[4096];
  // A negative length marks the end of the stream, and a length of zero does not stop the loop.
  // The condition is tested after each read, so append never sees a negative length.
  for (int64_t length = 0; chain->Read(buffer, length).ok() && length >= 0;) {
    body.append(buffer, static_cast<size_t>(length));
  }
  smime.input_message = string(builder.output_headers.view()) + body;
  // Decompression has to work with this flag on, whereas RefusesWhatItCannotDo expects kDecrypt to
  // fail under it.
  smime.use_crypto_api = true;
  ASSERT_OK(smime.Do(SmimeComponent::kDecompress)) << smime.last_error_text().view();
  EXPECT_EQ(smime.output_message, "pay 100 to alice\r\n");
  EXPECT_EQ(smime.output_headers(), "Content-Type: text/plain\r\n");
}

/// A CompressedData message (RFC 3274) of `megabytes` MiB of zeros, which deflate to about a
/// thousandth of that, built by Python's zlib and DER written out by hand.
constexpr char kMakeBomb[] = R"(
import base64, sys, zlib
def der(tag, body):
    n = len(body)
    length = bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([tag]) + length + body
z = zlib.compressobj()
chunk = bytes(1 << 20)
data = b''.join(z.compress(chunk) for _ in range(int(sys.stdin.read()))) + z.flush()
oid = lambda text: der(0x06, bytes.fromhex(text))
content = der(0x30, der(0x02, b'\0') + der(0x30, oid('2a864886f70d0109100308')) +
              der(0x30, oid('2a864886f70d010701') + der(0xa0, der(0x04, data))))
message = der(0x30, oid('2a864886f70d0109100109') + der(0xa0, content))
sys.stdout.write('MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=compressed-data;'
                 ' name=smime.p7z\r\nContent-Transfer-Encoding: base64\r\n\r\n')
sys.stdout.write(base64.encodebytes(message).decode().replace('\n', '\r\n'))
)";

TEST_F(SmimeComponentTest, StreamsADecompressedMessageAndBoundsWhatItHolds) {
  pki.Write("small.eml", pki.Python(kMakeBomb, "1"));
  pki.Write("bomb.eml", pki.Python(kMakeBomb, "300"));
  // Confirms that 300 MiB of content travels in less than 1 MiB of input, so the size of the input
  // alone cannot account for large memory growth.
  ASSERT_LT(pki.Read("bomb.eml").size(), size_t{1} << 20);
  smime.input_file = pki.Path("small.eml");
  ASSERT_OK(smime.Do(SmimeComponent::kDecompress)) << smime.last_error_text().view();
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of zeros, as EXPECT_EQ
  // would try to do.
  EXPECT_TRUE(smime.output_message == string(1 << 20, '\0'));

  // Past the bound of what is held in memory it fails, and cleanly.
  smime.input_file = pki.Path("bomb.eml");
  // Empties the result of the small message, so that the later check for an empty output really
  // speaks about the failed run.
  smime.output_message.Clear();
  {
    const PeakGrowth growth;
    EXPECT_EQ(smime.Do(SmimeComponent::kDecompress), error::kOutOfMemory);
    ExpectHostileGrowthBounded(growth, "in_memory");
  }
  EXPECT_EQ(smime.last_error_text(),
            "The message is too large to be held in memory; write it to a file.");
  EXPECT_TRUE(smime.output_message.empty());

  // To a file it goes whole, a piece at a time.
  smime.output_file = pki.Path("out.txt");
  {
    const PeakGrowth growth;
    ASSERT_OK(smime.Do(SmimeComponent::kDecompress)) << smime.last_error_text().view();
    ExpectHostileGrowthBounded(growth, "to_file");
  }
  // 300 * 1048576 bytes are 314572800, the full decompressed size. The next command deletes the
  // zero bytes and counts what is left, so 0 means that nothing else was written.
  EXPECT_EQ(pki.Run("wc -c < out.txt"), "314572800\n");
  EXPECT_EQ(pki.Run("tr -d '\\000' < out.txt | wc -c"), "0\n");
  EXPECT_TRUE(smime.output_message.empty());

  // A file that cannot take it is a failure that says so.
  smime.output_file = "/dev/full";
  EXPECT_EQ(smime.Do(SmimeComponent::kDecompress), error::kFailed);
  EXPECT_EQ(smime.last_error_text(), "Cannot write file /dev/full: No space left on device.");
}

TEST_F(SmimeComponentTest, ReportsSigners) {
  Recorder events;
  smime.set_events(&events);
  smime.input_message = Openssl("-sign -signer alice.pem -inkey alice.key", kContent);
  ASSERT_OK(smime.Do(SmimeComponent::kGetSignerCertInfo)) << smime.last_error_text().view();
  ASSERT_EQ(events.signers.size(), 1u);
  EXPECT_TRUE(NamesSerial77(events.signers[0])) << events.signers[0];
  EXPECT_TRUE(events.with_certificate);
  // No code page was set on the component, so the event carries 0. That differs from -1, which
  // would mean that no page was announced.
  EXPECT_EQ(events.pages, std::vector<int>{0});
}

// Goes through the refusals one by one on a single component. Each needs the state left by the
// steps before it, such as the absent recipients and certificate at the start, so the order
// matters.
TEST_F(SmimeComponentTest, RefusesWhatItCannotDo) {
  smime.input_message = "text";
  EXPECT_EQ(smime.Do(SmimeComponent::kEncrypt), error::kSmimeNoRecipients);
  EXPECT_EQ(smime.last_error_text(),
            "No recipients. Please specifify at least one recipient for encryption.");
  EXPECT_EQ(smime.Do(SmimeComponent::kSign), error::kSmimeNoSigningCertificate);
  EXPECT_EQ(smime.last_error_text(),
            "No signing certificate.  Please supply a certificate for signing.");

  smime.output_file = pki.Write("exists", "keep");
  smime.overwrite = false;
  // The check for an existing file applies even to kReset, and the next line makes sure that the
  // file kept its content.
  EXPECT_EQ(smime.Do(SmimeComponent::kReset), error::kSmimeOutputExists);
  EXPECT_EQ(pki.Read("exists"), "keep");
  smime.overwrite = true;

  smime.use_crypto_api = true;
  EXPECT_EQ(smime.Do(SmimeComponent::kDecrypt), error::kFailed);
  EXPECT_EQ(smime.last_error_text(), "This functionality is not supported on this platform.");
  EXPECT_EQ(smime.GetSignerCertCount(), 0);
  ByteString der;
  // With no signer known the count is 0, so even the first index is out of range.
  EXPECT_EQ(smime.GetSignerCertEncoded(0, der), error::kOutOfRange);
  smime.use_crypto_api = false;

  // Decompress runs outside the engine and writes its result itself: a folder is no output file.
  smime.output_file = pki.path();
  // This input is not compressed at all, yet the error expected is the one about the output file.
  smime.input_message = "Content-Type: text/plain\r\n\r\nplain";
  EXPECT_EQ(smime.Do(SmimeComponent::kDecompress), error::kSmimeFileAccess);
  EXPECT_EQ(smime.last_error_text(),
            "Can't open output file. Cannot create file " + pki.path() + ": Is a directory.");

  // A name that is not recognised is held as given instead of becoming an OID, and it is cut to 99
  // characters: of 120 only the first 99 remain.
  smime.SetEncryptionAlgorithm(string(120, 'x'));
  EXPECT_EQ(smime.encryption_algorithm(), string(99, 'x'));
  ASSERT_OK(smime.DoConfig("UseAlgorithmOIDs"));
  EXPECT_EQ(smime.config_answer(), "0");
  // A name alone asks for a value, while name=value sets one; here the setting shows up in the
  // public field signer_info_type.
  ASSERT_OK(smime.DoConfig("SignerInfoType=1"));
  EXPECT_EQ(smime.signer_info_type, 1);
  ASSERT_OK(smime.DoConfig("InputMessageEncrypted"));
  EXPECT_EQ(smime.config_answer(), "False");
}

}  // namespace
}  // namespace vellumark::test
