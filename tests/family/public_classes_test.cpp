/*
 * Drives the public encoder, gzip, MIME and S/MIME components as a host would: settings and input
 * go in first, one operation runs, then its result or last_error is read. The results are checked
 * against published vectors or by other programs, gzip, Python's email package and openssl, which
 * run in the folder of a TempDir or Pki. HostBytes plays the host's stream and counts the calls to
 * Close, so that a test can see whether a component closed it. Event handlers are local structs
 * handed over by pointer, which record what they are told and in some tests answer for the host.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "certs/store/cert_store_types.h"
#include "family/api/encoder.h"
#include "family/api/gzip_archive.h"
#include "family/api/mime.h"
#include "family/api/smime.h"
#include "family/api/stream.h"
#include "support/bound_settings.h"
#include "support/issuer_writings.h"
#include "support/pki.h"
#include "support/tools.h"

// The classes that a C++ host sees, over the components behind them: what goes in and what comes
// out of each, and the events that reach the host.
namespace vellumark::test {
namespace {

using std::string;

/// A host's stream over bytes of its own, which can be told to stop moving.
class HostBytes final : public family::Stream {
 public:
  explicit HostBytes(string bytes = "", bool seekable = true)
      : bytes_(std::move(bytes)), seekable_(seekable) {}

  // A read past what is left returns fewer bytes than asked, and 0 at the end, which is how a
  // component learns that an unseekable stream is over.
  int64_t Read(char* buffer, int64_t size) override {
    const size_t count = std::min(static_cast<size_t>(size), bytes_.size() - at_);
    bytes_.copy(buffer, count, at_);
    at_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t Write(std::string_view data) override {
    // Overwrites from the position on and lets the rest grow the string: with 3 bytes left, a
    // write of 5 replaces 3 and adds 2.
    bytes_.replace(at_, std::min(data.size(), bytes_.size() - at_), data);
    at_ += data.size();
    return static_cast<int64_t>(data.size());
  }
  int64_t Seek(int64_t offset, Origin origin) override {
    if (!seekable_) return -1;
    const int64_t base = origin == Origin::kBegin     ? 0
                         : origin == Origin::kCurrent ? static_cast<int64_t>(at_)
                                                      : static_cast<int64_t>(bytes_.size());
    // The end itself is a valid target, anything beyond it is not; a refused seek leaves the
    // position as it was. In `foobar`, -2 from the end gives 4.
    if (base + offset < 0 || base + offset > static_cast<int64_t>(bytes_.size())) return -1;
    at_ = static_cast<size_t>(base + offset);
    return base + offset;
  }
  int64_t Size() override { return seekable_ ? static_cast<int64_t>(bytes_.size()) : -1; }
  int Close() override {
    ++closes;
    return 0;
  }

  const string& bytes() const { return bytes_; }
  int closes = 0;

 private:
  string bytes_;
  // Stays between 0 and bytes_.size(): Seek refuses other targets, Read stops at the end, and
  // Write grows the string first. Read and Write subtract it from the size as unsigned numbers, so
  // a larger value would wrap round.
  size_t at_ = 0;
  bool seekable_;
};

TEST(PublicEncoder, CodesAndReportsProgressToTheHost) {
  struct : family::EncoderEvents {
    void Progress(int percent) override { percents.push_back(percent); }
    std::vector<int> percents;
  } events;
  family::EncoderComponent encoder;
  encoder.set_events(&events);
  encoder.set_progress_step(50);
  encoder.set_format(family::EncoderComponent::Format::kSha1);
  encoder.SetDecodedData("abc");
  ASSERT_EQ(encoder.Encode(), 0) << encoder.last_error();
  // FIPS 180-2, appendix A.1.
  EXPECT_EQ(encoder.encoded_data(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(events.percents, (std::vector<int>{0, 50, 100}));

  EXPECT_EQ(encoder.Decode(), 19);
  EXPECT_EQ(encoder.last_error(), "The current format does not support decoding.");

  // A bare name asks for the setting and leaves the answer in config_answer; a name with `=` and a
  // value, as below, sets it.
  ASSERT_EQ(encoder.Config("UseExtendedHexBase32"), 0);
  EXPECT_EQ(encoder.config_answer(), "0");
  encoder.set_format(family::EncoderComponent::Format::kBase32);
  // The first five bits of `f`, 01100, are 12: `C` in this alphabet, `M` in the ordinary Base32
  // one.
  ASSERT_EQ(encoder.Config("UseExtendedHexBase32=true"), 0);
  encoder.SetDecodedData("foobar");
  ASSERT_EQ(encoder.Encode(), 0) << encoder.last_error();
  // RFC 4648, section 10.
  EXPECT_EQ(encoder.encoded_data(), "CPNMUOJ1E8======");
}

TEST(PublicEncoder, CodesBetweenTheHostsStreams) {
  family::EncoderComponent encoder;
  encoder.set_format(family::EncoderComponent::Format::kBase64);
  // Size and Seek answer -1 here, so the encoder has to work from Read alone.
  HostBytes source("foobar", /*seekable=*/false);
  HostBytes target;
  encoder.set_input_stream(&source);
  encoder.set_output_stream(&target);
  // Set to show which input wins: the attached stream is encoded and this text is not.
  encoder.SetDecodedData("not this");
  ASSERT_EQ(encoder.Encode(), 0) << encoder.last_error();
  // RFC 4648, section 10.
  EXPECT_EQ(target.bytes(), "Zm9vYmFy");
  EXPECT_EQ(encoder.encoded_data(), "");

  HostBytes encoded("Zm9vYmE=");
  HostBytes decoded;
  encoder.set_input_stream(&encoded);
  encoder.set_output_stream(&decoded);
  ASSERT_EQ(encoder.Decode(), 0) << encoder.last_error();
  EXPECT_EQ(decoded.bytes(), "fooba");
  // The counters never go below 0, so a sum of 0 means that none of the four was closed.
  EXPECT_EQ(source.closes + target.closes + encoded.closes + decoded.closes, 0);

  encoder.set_input_stream(nullptr);
  encoder.set_output_stream(nullptr);
  encoder.SetDecodedData("f");
  ASSERT_EQ(encoder.Encode(), 0) << encoder.last_error();
  EXPECT_EQ(encoder.encoded_data(), "Zg==");
}

/// The settings of a public class, as a host reaches them.
template <typename Component>
SettingsAccess PublicSettingsOf(Component& component) {
  // The three functions hold a reference to `component`, so it must outlive them. The order is
  // setting a value, reading one, and the last error.
  return {[&component](const string& statement) { return component.Config(statement); },
          [&component](const string& name) {
            EXPECT_EQ(component.Config(name), 0) << name;
            return string(component.config_answer());
          },
          [&component] { return string(component.last_error()); }};
}

TEST(PublicClasses, RefuseSettingsThatWouldLiftTheirBound) {
  family::MimeComponent mime;
  ExpectRefusesValuesThatLiftTheBound(PublicSettingsOf(mime), "MaxParts");
  family::GzipArchive gzip;
  ExpectRefusesValuesThatLiftTheBound(PublicSettingsOf(gzip), "MaxMembers");
}

TEST(PublicGzip, CompressesAndExtractsThroughTheHostsStreams) {
  const TempDir dir;
  family::GzipArchive gzip;
  HostBytes input("kept in the host's own storage\n");
  HostBytes archive;
  gzip.set_compress_input_stream(&input);
  gzip.set_output_stream(&archive);
  ASSERT_EQ(gzip.SetHeaderFileName("kept.txt"), 0);
  ASSERT_EQ(gzip.Config("CloseStreamAfterCompress=false"), 0);
  ASSERT_EQ(gzip.Compress(), 0) << gzip.last_error();
  EXPECT_EQ(input.closes + archive.closes, 0);
  dir.Write("kept.gz", archive.bytes());
  EXPECT_EQ(dir.Run("gzip -dc kept.gz"), "kept in the host's own storage\n");
  // With -N gzip lists the name stored in the header; without it, the name would be derived from
  // `kept.gz` itself and prove nothing. It stands in the fourth column of the last line.
  EXPECT_EQ(dir.Run("gzip -lN kept.gz | tail -1 | awk '{print $4}'"), "kept.txt\n");

  // gzip removes made.txt once it is packed, so the file read at the end can only come from
  // Extract. A stream has no name, so `made.txt` has to come from the header.
  dir.Run("printf 'by gzip' > made.txt && gzip made.txt");
  HostBytes made(dir.Read("made.txt.gz"));
  family::GzipArchive extractor;
  extractor.set_archive_input_stream(&made);
  extractor.SetExtractToPath(dir.path());
  ASSERT_EQ(extractor.Extract(), 0) << extractor.last_error();
  EXPECT_EQ(dir.Read("made.txt"), "by gzip");
}

// What a stranger may leave at the name of an extracted member or of a message file: a link, a
// FIFO that someone reads, or one that nobody reads (which would hold the call for good). Each is
// refused with the code of a link, and nothing reaches it.
TEST(PublicFiles, GoNeitherThroughALinkNorIntoAFifoAtTheirName) {
  const TempDir dir;
  dir.Write("elsewhere", "kept");
  // gzip takes `first` away and stores its name, so extraction into `out/` aims at `out/first`,
  // where the link or FIFO is planted.
  dir.Run("printf one >first && gzip -N first && mkdir out");
  enum Kind { kLink, kReadFifo, kLoneFifo };
  const auto plant = [&](const string& path, Kind kind) {
    // Clears what the last round left, since symlink and mkfifo fail on a name that exists. In the
    // first round there is nothing to remove, and that failure is ignored.
    unlink(path.c_str());
    int reader = -1;
    if (kind == kLink) {
      EXPECT_EQ(symlink(dir.Path("elsewhere").c_str(), path.c_str()), 0);
    } else {
      EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
      // Without O_NONBLOCK this open would wait for a writer. With a reader in place, a writer's
      // open would go through, so bytes could really arrive.
      if (kind == kReadFifo) reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    return reader;
  };
  // An empty FIFO reads as 0 without a writer and as -1 with one still open; both count as nothing
  // read. The descriptor is closed here, so each reader can be asked once. A `reader` of -1 means
  // that there is none to ask.
  const auto nothing_read = [](int reader) {
    if (reader < 0) return true;
    char byte = 0;
    const bool empty = read(reader, &byte, 1) <= 0;
    close(reader);
    return empty;
  };
  for (const Kind kind : {kLink, kReadFifo, kLoneFifo}) {
    SCOPED_TRACE(kind);
    const string text = kind == kLink ? "symbolic link" : "it is a FIFO, not a regular file";
    const int reader = plant(dir.Path("out/first"), kind);
    family::GzipArchive gzip;
    ASSERT_EQ(gzip.SetArchiveFile(dir.Path("first.gz")), 0);
    gzip.SetExtractToPath(dir.Path("out/"));
    EXPECT_EQ(gzip.Extract(), 112);
    EXPECT_NE(gzip.last_error().find(text), std::string_view::npos) << gzip.last_error();
    EXPECT_TRUE(nothing_read(reader));

    const int message_reader = plant(dir.Path("message.eml"), kind);
    family::MimeComponent mime;
    mime.SetPartCount(1);
    ASSERT_EQ(mime.SetPartData(0, "part"), 0);
    mime.SetMessage(dir.Path("message.eml"));
    // The encoder's own text for a file it cannot create, whatever stands there.
    EXPECT_NE(mime.Process(family::MimeComponent::Operation::kEncodeFile), 0);
    EXPECT_EQ(mime.last_error(), "Can't create the file for write (illegal name ?)");
    EXPECT_TRUE(nothing_read(message_reader));
  }
  // One look after all rounds is enough, as nothing puts `kept` back if a write went through the
  // link.
  EXPECT_EQ(dir.Read("elsewhere"), "kept");
}

// The member's time as the local clock shows it, and the extracted file's time as gzip stored it.
TEST(PublicGzip, KeepsTheModificationTimeOnTheLocalClock) {
  const TempDir dir;
  const ScopedTimeZone zone("Asia/Kolkata");  // 5 hours 30 minutes ahead of UTC
  dir.Run("printf 'dated' > dated.txt && touch -d @1700000000 dated.txt && gzip dated.txt");
  family::GzipArchive gzip;
  ASSERT_EQ(gzip.SetArchiveFile(dir.Path("dated.txt.gz")), 0);
  gzip.SetExtractToPath(dir.path());
  ASSERT_EQ(gzip.Config("PreserveModifiedTime=true"), 0);
  ASSERT_EQ(gzip.Extract(), 0) << gzip.last_error();
  // 1,700,000,000 s plus 19,800 s for the zone, in milliseconds: 1,700,019,800,000. The sum in
  // seconds fits an int; the product needs the 64-bit factor.
  EXPECT_EQ(gzip.modified_time(), (1'700'000'000 + 5 * 3600 + 30 * 60) * int64_t{1000});
  // %Y counts seconds from the epoch in UTC, so the zone must not show here.
  EXPECT_EQ(dir.Run("stat -c %Y dated.txt"), "1700000000\n");
}

TEST(PublicGzip, HandsItsOutputAndItsQuestionsToTheHost) {
  const TempDir dir;
  struct : family::GzipEvents {
    // Setting `ignore` lets the extraction go on after the error; the code is kept so the test can
    // tell that it was raised.
    void Error(std::string_view, int code, int, std::string_view, bool& ignore) override {
      errors.push_back(code);
      ignore = true;
    }
    void Overwrite(string& file_name, bool& overwrite) override {
      file_name += ".new";
      overwrite = true;
    }
    int Progress(std::string_view data, std::string_view, int64_t, int) override {
      output.append(data);
      return 0;
    }
    string output;
    std::vector<int> errors;
  } events;
  family::GzipArchive gzip;
  gzip.set_events(&events);
  // No output file or stream is set, so the compressed bytes come only through Progress, which
  // gathers them in order.
  ASSERT_EQ(gzip.Config("WriteToProgressEvent=true"), 0);
  ASSERT_EQ(gzip.SetHeaderFileName("note.txt"), 0);
  gzip.SetDataToCompress("a note to keep\n");
  ASSERT_EQ(gzip.Compress(), 0) << gzip.last_error();
  dir.Write("note.gz", events.output);
  EXPECT_EQ(dir.Run("gzip -dc note.gz"), "a note to keep\n");

  // An existing file is renamed by the handler, and the stray bytes after the member are passed
  // over as it asks.
  dir.Write("note.txt", "older");
  // The four bytes after the member are no gzip header, which raises error 154 once.
  ASSERT_EQ(gzip.SetArchiveData(events.output + "junk"), 0);
  gzip.SetExtractToPath(dir.path());
  ASSERT_EQ(gzip.Extract(), 0) << gzip.last_error();
  EXPECT_EQ(dir.Read("note.txt"), "older");
  EXPECT_EQ(dir.Read("note.txt.new"), "a note to keep\n");
  EXPECT_EQ(events.errors, std::vector<int>{154});
}

TEST(PublicMime, ReadsAMessageThatPythonWrote) {
  const TempDir dir;
  const string message = dir.Python(
      "from email.message import EmailMessage\n"
      "m = EmailMessage()\n"
      "m['Subject'] = 'Minutes'\n"
      "m.set_content('See the numbers.')\n"
      "m.add_attachment(bytes(range(256)), maintype='application', subtype='octet-stream',"
      " filename='numbers.bin')\n"
      "print(m.as_string(), end='')\n");
  struct : family::MimeEvents {
    void Header(std::string_view field, std::string_view) override { fields.emplace_back(field); }
    std::vector<string> fields;
  } events;
  family::MimeComponent mime;
  mime.set_events(&events);
  mime.SetMessage(message);
  ASSERT_EQ(mime.Process(family::MimeComponent::Operation::kDecodeMessage), 0) << mime.last_error();
  EXPECT_EQ(mime.content_type(), "multipart/mixed");
  ASSERT_EQ(mime.part_count(), 2);
  EXPECT_EQ(mime.header_field(0), "Subject");
  EXPECT_EQ(mime.header_value(0), "Minutes");
  EXPECT_EQ(events.fields.front(), "Subject");

  const family::MimeComponent::Part attachment = mime.part(1);
  EXPECT_EQ(attachment.content_type, "application/octet-stream");
  EXPECT_EQ(attachment.filename, "numbers.bin");
  EXPECT_EQ(attachment.encoding, family::MimeComponent::Encoding::kBase64);
  string data;
  ASSERT_EQ(mime.GetPartData(1, data), 0) << mime.last_error();
  // Holds each byte value once, with NUL, CR and LF among them, so any text conversion on the way
  // would show.
  string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
  EXPECT_EQ(data, bytes);
  ASSERT_EQ(mime.GetPartData(0, data), 0);
  EXPECT_EQ(data, "See the numbers.\n");

  // Two parts have the indices 0 and 1. With 2, GetPartData fails with 280, while part() answers
  // with an empty part.
  EXPECT_EQ(mime.GetPartData(2, data), 280);
  EXPECT_EQ(mime.last_error(), "Invalid PartIdx");
  EXPECT_EQ(mime.part(2).content_type, "");
}

TEST(PublicMime, ReadsAndWritesTheHostsStreams) {
  const TempDir dir;
  const string message = dir.Python(
      "from email.message import EmailMessage\n"
      "m = EmailMessage()\n"
      "m.set_content('Over the stream.')\n"
      "m.add_attachment(b'binary\\x00data', maintype='application', subtype='octet-stream',"
      " filename='data.bin')\n"
      "print(m.as_string(), end='')\n");
  family::MimeComponent mime;
  HostBytes input(message);
  mime.set_input_stream(&input);
  ASSERT_EQ(mime.Process(family::MimeComponent::Operation::kDecodeStream), 0) << mime.last_error();
  EXPECT_EQ(mime.content_type(), "multipart/mixed");
  ASSERT_EQ(mime.part_count(), 2);
  string data;
  ASSERT_EQ(mime.GetPartData(1, data), 0) << mime.last_error();
  // The length is given because the text has a NUL inside: 6 + 1 + 4 = 11 bytes. Without it the
  // string would end at `binary`.
  EXPECT_EQ(data, string("binary\0data", 11));
  EXPECT_EQ(input.closes, 0);

  family::MimeComponent writer;
  writer.SetPartCount(2);
  ASSERT_EQ(writer.SetPartData(0, "Written to the host."), 0);
  HostBytes attached("from a stream of the host", /*seekable=*/false);
  ASSERT_EQ(writer.SetPartInputStream(1, &attached), 0);
  ASSERT_EQ(writer.SetPartFilename(1, "note.txt"), 0);
  EXPECT_EQ(writer.SetPartInputStream(2, &attached), 280);
  HostBytes output;
  writer.set_output_stream(&output);
  ASSERT_EQ(writer.Process(family::MimeComponent::Operation::kEncodeStream), 0)
      << writer.last_error();
  EXPECT_EQ(writer.message(), "");
  // The body went to the stream and the headers stayed in the component, so the message is put
  // together here, with the empty line between them.
  dir.Write("written.eml", string(writer.message_headers()) + "\r\n" + output.bytes());
  EXPECT_EQ(dir.Python("import email, email.policy\n"
                       "m = email.message_from_binary_file(open('written.eml', 'rb'),"
                       " policy=email.policy.default)\n"
                       "print([p.get_content().strip() for p in m.iter_parts()])"),
            "['Written to the host.', 'from a stream of the host']\n");
}

class PublicSmime : public testing::Test {
 protected:
  PublicSmime() {
    // 77 is 4D in hexadecimal, the form in which openssl prints the serial and the event has to
    // report it.
    pki.Issue("alice", {.options = "-set_serial 77"});
    pki.Pfx("alice", "secret");
    pfx = pki.Path("alice.pfx");
  }

  /// Runs `openssl cms` over the message that the component wrote, with its headers.
  string Openssl(const string& options) {
    pki.Write("message", string(smime.output_headers()) + "\r\n" + string(smime.output_message()));
    return pki.Run("openssl cms -binary -crlfeol -in message " + options);
  }

  Pki pki;
  string pfx;
  family::SmimeComponent smime;
};

TEST_F(PublicSmime, SignsAndEncryptsForOpenssl) {
  ASSERT_EQ(smime.SetCertificate(cstPFXFile, pfx, "secret", "*"), 0) << smime.last_error();
  smime.SetInputMessage("pay 100 to alice");
  ASSERT_EQ(smime.Do(family::SmimeComponent::Operation::kSign), 0) << smime.last_error();
  // -noverify leaves out the check of the signer's certificate, for which no root is given here;
  // the signature itself is still checked.
  EXPECT_NE(Openssl("-verify -noverify").find("pay 100 to alice"), string::npos);

  ASSERT_EQ(smime.AddRecipientCert(cstPEMKeyFile, pki.Path("alice.pem"), "", "*"), 0)
      << smime.last_error();
  smime.SetEncryptionAlgorithm("AESCBC256");
  ASSERT_EQ(smime.Do(family::SmimeComponent::Operation::kEncrypt), 0) << smime.last_error();
  EXPECT_NE(Openssl("-decrypt -recip alice.pem -inkey alice.key").find("pay 100 to alice"),
            string::npos);
}

TEST_F(PublicSmime, OpensWhatOpensslProtected) {
  struct : family::SmimeEvents {
    void RecipientDetails(std::string_view, std::string_view serial, std::string_view,
                          std::string_view) override {
      serials.emplace_back(serial);
    }
    std::vector<string> serials;
  } events;
  smime.set_events(&events);
  pki.Write("content", "pay 100 to alice");
  const string message = pki.Run("openssl cms -encrypt -aes256 -in content -crlfeol alice.pem");
  const string separator = "\r\n\r\n";
  const size_t body = message.find(separator);
  ASSERT_NE(body, string::npos) << message;
  // The headers keep the line break that ends their last line, and the body starts after the empty
  // line. For `A: 1\r\n\r\nxyz` the separator is at 4, the headers are the first 6 characters and
  // the body starts at 8.
  smime.SetInputHeaders(message.substr(0, body + 2));
  smime.SetInputMessage(message.substr(body + separator.size()));
  // Listing the recipients needs no private key: no certificate has been set yet.
  ASSERT_EQ(smime.Do(family::SmimeComponent::Operation::kGetRecipientInfo), 0)
      << smime.last_error();
  ASSERT_EQ(events.serials.size(), 1u);
  string serial = events.serials[0];
  std::transform(serial.begin(), serial.end(), serial.begin(), ::toupper);
  EXPECT_EQ(pki.Run("openssl x509 -noout -serial -in alice.pem"), "serial=" + serial + "\n");

  EXPECT_NE(smime.SetCertificate(cstPFXFile, pfx, "wrong", "*"), 0);
  EXPECT_NE(smime.last_error(), "");
  ASSERT_EQ(smime.SetCertificate(cstPFXFile, pfx, "secret", "*"), 0) << smime.last_error();
  ASSERT_EQ(smime.Do(family::SmimeComponent::Operation::kDecrypt), 0) << smime.last_error();
  EXPECT_NE(string(smime.output_message()).find("pay 100 to alice"), string::npos);
}

// The recipient of an envelope is found by its issuer's Name, in whatever string types, case and
// spacing the envelope's producer wrote it, but not with its RDNs in another order.
TEST_F(PublicSmime, OpensAnEnvelopeForAnyWritingOfItsRecipientsIssuer) {
  pki.Issue("burger",
            {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = kBurgerSubject});
  pki.Issue("bob", {.issuer = "burger"});
  pki.Pfx("bob", "b");
  pki.Write("content", "pay 100 to bob");
  pki.Write("envelope.der",
            pki.Run("openssl cms -encrypt -binary -aes256 -in content -outform DER bob.pem"));
  for (const IssuerWriting& c : kIssuerWritings) {
    SCOPED_TRACE(c.name);
    pki.Python(string(kIssuerFromInput) + string(kRenameRecipient), c.Rdns());
    family::SmimeComponent component;
    ASSERT_EQ(component.SetCertificate(cstPFXFile, pki.Path("bob.pfx"), "b", "*"), 0)
        << component.last_error();
    component.SetInputHeaders(
        "Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n"
        "Content-Transfer-Encoding: base64\r\n");
    component.SetInputMessage(pki.Run("openssl base64 -in renamed.der"));
    // A writing that must not match has to fail and also leave none of the text in the output,
    // checked next.
    EXPECT_EQ(component.Do(family::SmimeComponent::Operation::kDecrypt) == 0, c.found)
        << component.last_error();
    EXPECT_EQ(string(component.output_message()).find("pay 100 to bob") != string::npos, c.found);
  }
}

}  // namespace
}  // namespace vellumark::test
