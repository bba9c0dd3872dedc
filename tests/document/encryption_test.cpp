/*
 * Checks document encryption in both directions: documents that qpdf or OpenSSL sealed are opened
 * by the engine, and documents the engine sealed are opened by other programs. Most tests start
 * from one small sample, encrypt it under the schemes of a shared table, decrypt it and pass the
 * result to one common check for plain text. The sample spells its secrets out uncompressed, so
 * counting a phrase in the raw bytes tells whether it was encrypted. External tools work on a
 * shared file, in.pdf, so a command that is given no document reads the one written last, and the
 * order of calls matters. Password tests build a fresh engine per document, while the certificate
 * tests reuse the engine of their fixture.
 */
#include <algorithm>
#include <random>
#include <set>

#include "document/fixtures.h"
#include "security/public_key_handler.h"
#include "support/certificates.h"

namespace vellumark::test {
namespace {

using enum CryptAlgorithm;

// One way to encrypt, described twice: the numeric fields configure our handler, and qpdf_options
// makes qpdf write the same thing. The two descriptions must agree, as tests compare the output of
// one program with the expectations set for the other.
struct Scheme {
  int revision;
  CryptAlgorithm algorithm;
  int key_bits;
  bool encrypt_metadata;
  std::string qpdf_options;
};

const Scheme kRc4Short{2, kRc4, 40, true, "40"};
const Scheme kRc4Long{3, kRc4, 128, true, "128 --use-aes=n"};
const Scheme kAesShort{4, kAes128, 128, true, "128 --use-aes=y"};
const Scheme kAesLong{6, kAes256, 256, true, "256"};
const Scheme kSchemes[] = {
    kRc4Short,
    kRc4Long,
    {4, kRc4, 128, false, "128 --use-aes=n --force-V4 --cleartext-metadata"},
    kAesShort,
    {4, kAes128, 128, false, "128 --use-aes=y --cleartext-metadata"},
    {5, kAes256, 256, true, "256 --force-R5"},
    kAesLong,
    {6, kAes256, 256, false, "256 --cleartext-metadata"},
};

// Length counts the data alone, not the line break before endstream. The entries are pasted
// directly behind that number, so they must begin with a delimiter such as the slash of a name.
std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<</Length " + std::to_string(data.size()) + entries + ">>stream\n" + data + "\nendstream";
}

const std::string kContent = "BT/F 9 Tf 9 9 Td(secret page)Tj ET";
const std::string kXmp = "/Type/Metadata/Subtype/XML";

/// The page's content is object 4.
std::string Sample(const std::string& page = "", const std::string& extra = Stream("")) {
  // Objects are numbered in list order from 1, which makes the metadata object 5 and `extra`
  // object 6. Tests address objects 3, 4 and 6 by number, so a new object belongs at the end.
  return AssemblePdf(
      {"<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R/Lang(secret string)>>",
       "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 99 99]>>",
       "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Thumb 6 0 R" + page +
           "/Resources<</Font<</F<</Type/Font/Subtype/Type1/BaseFont/Courier>>>>>>>>",
       Stream(kContent), Stream("<?xpacket?><a>open metadata</a>", kXmp), extra});
}

// Passwords go through as raw bytes, and streams stay uncompressed so that their text can be
// searched after decryption. General options must stand before --encrypt, because qpdf reads what
// follows it, up to the lone --, as encryption settings.
std::string ByQpdf(const Scheme& scheme, const std::string& user, const std::string& owner,
                   const std::string& options = "", const std::string& pdf = Sample()) {
  return Judge("qpdf --allow-weak-crypto --compress-streams=n --password-mode=bytes " + options +
                   " --encrypt " + Quote(user) + " " + Quote(owner) + " " + scheme.qpdf_options +
                   " -- in.pdf -",
               pdf)
      .out;
}

// Leaves the revision alone, since the public key handler is configured through here as well; ByUs
// sets it separately for the password handler.
void Choose(const Scheme& scheme, PdfSecurityHandler& handler) {
  handler.settings() = {scheme.algorithm, scheme.algorithm, scheme.key_bits,
                        scheme.encrypt_metadata};
}

// Gives an empty string if the input does not open. The handler is configured completely and
// attached before EncryptDocument runs, and the result is what Save then writes.
std::string ByUs(const Scheme& scheme, const std::string& user, const std::string& owner,
                 const std::string& pdf = Sample(), PdfPermissions permissions = {}) {
  Engine engine(pdf);
  if (!engine.document.IsOpened()) return {};
  auto& handler = engine.NewHandler<StandardSecurityHandler>();
  Choose(scheme, handler);
  handler.set_revision(scheme.revision);
  handler.permissions() = permissions;
  engine.document.SetSecurityHandler(handler);
  EXPECT_OK(engine.document.EncryptDocument(user, owner)) << engine.error_text();
  return engine.Save();
}

// The handler is fetched only after Open, as it belongs to the document just read. The password is
// offered both as user and as owner password, so callers need not say which one it is. After a
// wrong password the engine keeps the document, and a caller may set other passwords and call
// Decrypt again.
Status Unlock(Engine& engine, std::string_view pdf, std::string_view password) {
  VM_TRY(engine.Open(pdf));
  engine.document.GetSecurityHandler()->SetPasswords(password, password);
  return engine.document.Decrypt();
}

// A failure is recorded here and yields an empty string, so the caller's own checks still run and
// fail on that.
std::string Decrypted(std::string_view pdf, std::string_view password,
                      DecryptionMode mode = DecryptionMode::kAtOnce) {
  Engine engine;
  EXPECT_OK(engine.document.SetDecryptionMode(mode));
  const Status status = Unlock(engine, pdf, password);
  EXPECT_OK(status) << engine.error_text();
  return status.ok() ? engine.Save() : "";
}

// Expects a document made from Sample: page text, metadata and the Lang string must all be
// readable and no trace of encryption left.
void ExpectPlain(const std::string& pdf) {
  EXPECT_TRUE(IsSound(pdf));
  EXPECT_EQ(CountOf(pdf, "(secret page)") + CountOf(pdf, "open metadata"), 2);
  // The prefix also catches names that go on after it, such as /CryptFilter.
  EXPECT_EQ(CountOf(pdf, "/Crypt"), 0);
  Engine engine(pdf);
  EXPECT_FALSE(engine.document.IsEncrypted());
  EXPECT_EQ(engine.Catalog().FindString("Lang"), "secret string");
}

/// Appends an update that changes an entry of the Encrypt dictionary, or else of object `number`.
std::string WithEntry(const std::string& pdf, const std::string& key, const std::string& value,
                      int number = 0) {
  // The value is parsed by writing it into a little document of its own, where it becomes object
  // 4. This way any PDF syntax can be given as text, for example "<</StdCF<</CFM/Other>>>>".
  LoadedPdf source(MakePdf({value})), loaded(pdf);
  PdfDictionary& target =
      *(number ? loaded.Get(number) : loaded.file.trailer()->Find<PdfDictionary>("Encrypt"));
  PdfObject* object = nullptr;
  EXPECT_OK(source.Resolve(4, object));
  target.RemoveKey(key);
  // The value "null" stands for a missing entry: the key has been removed and nothing takes its
  // place.
  if (value != "null") target.SetValue(key, *object);
  target.MarkEnclosingChanged();
  // An incremental save appends to the encrypted file as it stands. Nothing is decrypted or
  // encrypted on the way, so the new value reaches the reader exactly as written.
  return loaded.Save(SaveMode::kIncremental);
}

TEST(Passwords, OpenWhatQpdfEncrypted) {
  for (const Scheme& scheme : kSchemes) {
    // With object streams, strings are protected by the encryption of the stream that contains
    // them and not one by one, which takes another path through decryption.
    for (const std::string streams : {"disable", "generate"}) {
      SCOPED_TRACE(scheme.qpdf_options + ", object streams: " + streams);
      const std::string pdf = ByQpdf(scheme, "user", "owner", "--object-streams=" + streams);
      ExpectPlain(Decrypted(pdf, "owner"));

      Engine engine;
      EXPECT_EQ(Unlock(engine, pdf, ""), error::kInvalidPassword);
      EXPECT_EQ(Unlock(engine, pdf, "User"), error::kInvalidPassword);
      PdfSecurityHandler& handler = *engine.document.GetSecurityHandler();
      // The same engine goes on after two refusals, which shows that a wrong password leaves the
      // document usable. This time only the user password is given.
      handler.SetPasswords("user", "");
      ASSERT_OK(engine.document.Decrypt());
      ExpectPlain(engine.Save());
      ByteString key;
      EXPECT_OK(handler.ComputeFileKey(key));
      // Comparing the file key itself with the one qpdf derives checks the derivation directly,
      // not only through readable output.
      const auto shown =
          Judge("qpdf --password=user --show-encryption --show-encryption-key in.pdf", pdf);
      EXPECT_EQ(CountOf(shown.out, "key = " + ToHex(key) + "\n"), 1);
    }
  }
}

TEST(Passwords, OpenOurDocumentsInOtherReaders) {
  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE(scheme.qpdf_options);
    // Copying is the one permission granted, so the report below must allow extraction for any
    // purpose and refuse printing.
    const std::string pdf = ByUs(scheme, "user", "owner", Sample(), {.can_copy = true});
    EXPECT_EQ(CountOf(pdf, "secret"), 0);
    // The negated flag serves as the expected count: 1 if the scheme leaves metadata in the clear,
    // 0 if it is encrypted.
    EXPECT_EQ(CountOf(pdf, "open metadata"), !scheme.encrypt_metadata);

    const CommandResult check = Judge("qpdf --password=owner --check in.pdf", pdf);
    EXPECT_EQ(check.exit_code, 0) << check.err;
    for (const std::string& line :
         {"R = " + std::to_string(scheme.revision), std::string("is owner password"),
          std::string("any purpose: allowed"), std::string("low resolution: not allowed")}) {
      EXPECT_EQ(CountOf(check.out, line), 1) << line;
    }
    // These commands read the in.pdf that the check above left behind.
    for (const char* reader :
         {"pdftotext -upw user in.pdf -", "pdftotext -opw owner in.pdf -",
          "mutool draw -F txt -p user in.pdf", "mutool draw -F txt -p owner in.pdf"}) {
      EXPECT_EQ(CountOf(Tools().Try(reader).out, "secret page"), 1) << reader;
    }
    // Neither password is empty, so opening without one has to fail.
    EXPECT_NE(Tools().Try("qpdf --check in.pdf").exit_code, 0);
    ExpectPlain(
        Tools().Try("qpdf --password=user --decrypt --stream-data=uncompress in.pdf -").out);
    ExpectPlain(Decrypted(pdf, "user"));
  }
}

TEST(Passwords, AreBytesUpToTheLimitOfTheRevision) {
  for (const Scheme& scheme : {kRc4Short, kAesShort, kAesLong}) {
    // Revisions before 5 use the first 32 bytes of a password, later ones the first 127.
    const size_t limit = scheme.revision < 5 ? 32 : 127;
    for (const std::string& password : {std::string("pässwörd пароль"), std::string(limit, 'x')}) {
      SCOPED_TRACE(scheme.qpdf_options + " " + password);
      // Only the password that fills the limit gets a tail. With a limit of 32, the 39 bytes typed
      // must work like the 32 that qpdf was given. The other password has 23 bytes in UTF-8, below
      // both limits, and is typed unchanged.
      const std::string typed = password.size() == limit ? password + "ignored" : password;
      ExpectPlain(Decrypted(ByQpdf(scheme, password, "owner"), typed));
      const auto check =
          Judge("qpdf --check --password-mode=bytes in.pdf --password=" + Quote(password),
                ByUs(scheme, typed, ""));
      // The owner password was left empty, so the user password has to take its place: qpdf must
      // recognize the one password in both roles.
      EXPECT_EQ(CountOf(check.out, "is user password") + CountOf(check.out, "is owner password"),
                2);
    }
  }
}

TEST(Passwords, StayOnADocumentThatIsSigned) {
  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE(scheme.qpdf_options);
    const std::string pdf = ByQpdf(scheme, "user", "owner", "--object-streams=generate");
    Engine engine;
    // Keeping the encryption is what allows the signature to be appended as an update under the
    // old key, with the original bytes untouched.
    ASSERT_OK(engine.document.SetDecryptionMode(DecryptionMode::kKeepEncryption));
    ASSERT_OK(Unlock(engine, pdf, "user"));
    engine.Sign().reason = "secret reason";
    const std::string updated = engine.Save();
    EXPECT_TRUE(updated.starts_with(pdf));
    // Covers the new signature too: its reason contains the word and must be encrypted like the
    // older strings.
    EXPECT_EQ(CountOf(updated, "secret"), 0);
    EXPECT_EQ(CountOf(Judge("pdfsig -nocert -upw user in.pdf", updated).out, "is Valid"), 1);
    // Run reads the updated document, which pdfsig was given just before.
    const std::string plain =
        Tools().Run("qpdf --password=user --decrypt --qdf --object-streams=disable in.pdf -");
    EXPECT_EQ(CountOf(plain, "(secret reason)"), 1);
    ExpectPlain(plain);
  }
}

TEST(Decryption, FinishedLateLeavesStreamsInTheInputUntilTheyAreWritten) {
  for (const std::string streams : {"disable", "generate"}) {
    for (const Scheme& scheme : {kRc4Long, kAesShort, kAesLong}) {
      SCOPED_TRACE(scheme.qpdf_options + ", object streams: " + streams);
      const std::string pdf = ByQpdf(scheme, "user", "owner", "--object-streams=" + streams);
      Engine engine;
      ASSERT_OK(engine.document.SetDecryptionMode(DecryptionMode::kKeepEncryption));
      ASSERT_OK(Unlock(engine, pdf, "user"));
      ASSERT_OK(engine.document.FinishDecryption());
      PdfStream* content =
          engine.document.pages().front().dictionary()->Find<PdfStream>("Contents");
      ASSERT_NE(content, nullptr);
      // The content is still not in memory after decryption has finished, yet the read below must
      // deliver it decrypted.
      EXPECT_FALSE(content->HasInlineData());
      ByteString data;
      ASSERT_OK(content->GetRawData(data));
      EXPECT_EQ(data, kContent);
      // Finishing late must give the same bytes as decrypting at once.
      EXPECT_EQ(engine.Save(), Decrypted(pdf, "user"));

      // A new key must not take over what the input holds under the old one.
      Engine again;
      ASSERT_OK(again.document.SetDecryptionMode(DecryptionMode::kKeepEncryption));
      ASSERT_OK(Unlock(again, pdf, "user"));
      ASSERT_OK(again.document.FinishDecryption());
      auto& handler = again.NewHandler<StandardSecurityHandler>();
      Choose(kAesLong, handler);
      again.document.SetSecurityHandler(handler);
      ASSERT_OK(again.document.EncryptDocument("new", "new"));
      ExpectPlain(Decrypted(again.Save(), "new"));
    }
  }
}

TEST(EncryptDictionary, GivesACodeForHostileEntries) {
  const std::string rc4 = ByQpdf(kRc4Long, "user", "owner");
  const std::string aes = ByQpdf(kAesShort, "user", "owner");
  const std::string aes256 = ByQpdf(kAesLong, "user", "owner");
  // Only the first case opens, as AES-128 does not depend on Length. An empty O is rejected as
  // malformed, while a short one enters the key and shows up as a wrong password. In the AES-256
  // file, P and EncryptMetadata are repeated inside the encrypted Perms, so changing either one
  // alone is noticed.
  const struct {
    const std::string& pdf;
    std::string key, value;
    Status status;
  } kCases[] = {
      {aes, "Length", "null", Status::Ok()},
      {rc4, "U", "()", error::kBadSecurityHandlerInfo},
      {rc4, "U", "(fifteen bytes..)", error::kBadSecurityHandlerInfo},
      {rc4, "O", "()", error::kBadSecurityHandlerInfo},
      {rc4, "O", "(short)", error::kInvalidPassword},
      {rc4, "P", "null", error::kBadSecurityHandlerInfo},
      {rc4, "Length", "256", error::kBadSecurityHandlerInfo},
      {rc4, "Length", "32", error::kBadSecurityHandlerInfo},
      {rc4, "Length", "-128", error::kBadSecurityHandlerInfo},
      {rc4, "R", "1", error::kUnsupportedRevision},
      {rc4, "R", "6", error::kBadSecurityHandlerInfo},
      {rc4, "V", "3", error::kCannotDecryptObject},
      {rc4, "CF", "<<>>", error::kUnexpectedCipherInfo},
      {aes, "CF", "<</StdCF<</CFM/Other>>>>", error::kCannotDecryptObject},
      {aes, "CF", "<</StdCF<</CFM/AESV3>>>>", error::kCannotDecryptObject},
      {aes256, "P", "-8", error::kBadPermissions},
      {aes256, "EncryptMetadata", "false", error::kBadPermissions},
      {aes256, "Perms", "(short)", error::kBadPermissions},
      {aes256, "UE", "(short)", error::kBadPasswordInfo},
      {aes256, "U", "(sixteen bytes or a few more)", error::kInvalidPassword},
  };
  for (const auto& c : kCases) {
    Engine engine;
    EXPECT_EQ(Unlock(engine, WithEntry(c.pdf, c.key, c.value), "user"), c.status)
        << c.key << ' ' << c.value;
    // The reason of the failing step follows the object.
    if (c.status == error::kCannotDecryptObject) {
      EXPECT_TRUE(engine.error_text().starts_with("Failed to decrypt object \"Type: String"));
      // The number is the V of the dictionary: the case that changes V writes 3, and the two CF
      // cases keep the 4 that qpdf wrote.
      EXPECT_TRUE(engine.error_text().ends_with(". Unsupported encryption algorithm: " +
                                                std::string(c.key == "V" ? "3" : "4")));
    }
  }
}

TEST(CryptFilters, LeaveWhatIsStoredInTheClear) {
  const std::string pdf = ByUs(kAesShort, "", "owner");
  // Object 3 is the page. Three bytes cannot hold even the 16-byte initialization vector of AES,
  // so the string is taken as it is.
  EXPECT_EQ(CountOf(Decrypted(WithEntry(pdf, "Extra", "(abc)", 3), ""), "(abc)"), 1);
  const std::string identity = Decrypted(
      WithEntry(WithEntry(pdf, "StrF", "/Identity"), "Extra", "(sixteen bytes...)", 3), "");
  // This string is long enough to pass for encrypted data, so only the Identity filter for strings
  // can have spared it. The page text shows that streams were decrypted all the same.
  EXPECT_EQ(CountOf(identity, "(sixteen bytes...)") + CountOf(identity, "(secret page)"), 2);
}

TEST(CryptFilters, SpareTheValuesOfASignatureThatIsNoObjectOfItsOwn) {
  const std::string pdf =
      ByUs(kRc4Long, "", "owner",
           OnePage("/Perms<</UR3<</Type/Sig/Name(secret name)/Contents(the value)"
                   "/Reference[<</TransformMethod/UR3/DigestValue(the digest)>>]>>>>"));
  const std::string plain = Decrypted(pdf, "");
  for (const char* text : {"(the value)", "(the digest)"}) {
    // One find in each file: the value is in the clear before decryption and unharmed after it.
    EXPECT_EQ(CountOf(pdf, text) + CountOf(plain, text), 2) << text;
  }
  // The name in the same signature dictionary is an ordinary string, so the exemption must not
  // extend to it.
  EXPECT_EQ(CountOf(pdf, "secret name"), 0);
  EXPECT_EQ(CountOf(plain, "secret name"), 1);
}

TEST(Aes256, EncryptsLargeStreamsTogetherWithAnIvEach) {
  // From 4 KiB on, streams of the input are encrypted a few at a time: here sizes on both sides of
  // a block, batches ended by the count of bytes, one stream too large to share a batch, and small
  // streams and the metadata in between.
  const size_t kSizes[] = {4096,          100,  4097, 65551, 5000, 1 << 20, 3 * (1 << 20) + 1,
                           9 * (1 << 20), 4111, 4112, 4096,  7000};
  // The default seed gives the same data on every run.
  std::mt19937 random;
  // The metadata is object 4 and data[i] becomes object 5 + i. The padding with spaces lifts the
  // metadata over 4 KiB as well.
  std::vector<std::string> data,
      bodies{Stream("<?xpacket?><a>open metadata</a>" + std::string(5000, ' '), kXmp)};
  std::string contents;
  for (const size_t size : kSizes) {
    // The leading percent sign makes the whole stream one PDF comment. The random bytes run from
    // 14 to 255 and so leave out the line ends 10 and 13, which would end the comment.
    data.emplace_back("%");
    std::generate_n(std::back_inserter(data.back()), size - 1,
                    [&] { return static_cast<char>(14 + random() % 242); });
    // The number is taken before the body is added: with one body present, the first stream gets 5
    // + 1 - 1 = 5.
    contents += std::to_string(5 + bodies.size() - 1) + " 0 R ";
    bodies.push_back(Stream(data.back()));
  }
  const std::string plain = OnePage("/Metadata 4 0 R", "/Contents[" + contents + "]", bodies);

  for (const Scheme& scheme : kSchemes) {
    if (scheme.algorithm != kAes256) continue;
    SCOPED_TRACE(scheme.qpdf_options);
    const std::string pdf = ByUs(scheme, "user", "owner", plain);
    EXPECT_EQ(CountOf(pdf, "open metadata"), !scheme.encrypt_metadata);
    Tools().Write("in.pdf", pdf);
    LoadedPdf stored(pdf), decrypted(Decrypted(pdf, "user"));
    std::set<std::string> ivs;
    for (size_t i = 0; i < data.size(); ++i) {
      const std::string number = std::to_string(5 + i);
      SCOPED_TRACE(number);
      // Compared whole, as a failure would print megabytes.
      EXPECT_TRUE(Tools().Run("qpdf --password=user --show-object=" + number +
                              " --raw-stream-data in.pdf") == data[i]);
      ByteString sealed, opened;
      ASSERT_OK(stored.Get<PdfStream>(static_cast<int>(5 + i))->GetEncryptedData(sealed));
      // One block for the vector, then the data padded to the next full block, with a whole block
      // of padding if it already fits. 4111 bytes give (256 + 2) * 16 = 4128, and 4112 give (257 +
      // 2) * 16 = 4144.
      EXPECT_EQ(sealed.size(), (data[i].size() / 16 + 2) * 16);
      ivs.insert(std::string(sealed.view().substr(0, 16)));
      ASSERT_OK(decrypted.Get<PdfStream>(static_cast<int>(5 + i))->GetEncryptedData(opened));
      EXPECT_TRUE(opened == data[i]);
    }
    // A set drops duplicates, so equal sizes mean that no vector was used twice.
    EXPECT_EQ(ivs.size(), data.size());
  }
}

TEST(CryptFilters, OfAPlainDocumentDoNotExemptItsStreams) {
  // In an encrypted file, a Crypt filter named Identity marks a stream as stored in the clear.
  // Carried over from a plain document, it would tell readers not to decrypt a stream that we did
  // encrypt.
  const std::string plain =
      Sample("", Stream("736563726574207468756D62>",
                        "/Filter[/Crypt/ASCIIHexDecode]/DecodeParms[<</Name/Identity>>null]"));
  const std::string pdf = ByUs(kAesShort, "", "owner", plain);
  EXPECT_EQ(CountOf(pdf, "736563"), 0);
  for (const std::string& form : {pdf, Decrypted(pdf, "")}) {
    EXPECT_EQ(Judge("qpdf --show-object=6 --filtered-stream-data in.pdf", form).out,
              "secret thumb");
  }
}

// Producers differ on whether EncryptMetadata speaks of the catalog's metadata alone.
TEST(CryptFilters, FindTheMetadataOfAPageEitherWay) {
  // Object 6 is the page's metadata here, besides the catalog's own in object 5.
  const std::string plain = Sample("/Metadata 6 0 R", Stream("<?xpacket?><a>of a page</a>", kXmp));
  for (const Scheme& scheme : kSchemes) {
    if (scheme.encrypt_metadata) continue;
    for (const std::string& pdf :
         {ByQpdf(scheme, "u", "o", "", plain), ByUs(scheme, "u", "o", plain)}) {
      for (const auto mode : {DecryptionMode::kAtOnce, DecryptionMode::kStreamsOnDemand}) {
        EXPECT_EQ(CountOf(Decrypted(pdf, "u", mode), "of a page"), 1) << scheme.qpdf_options;
      }
    }
  }
}

TEST(Corpus, SoundDocumentsSurviveEncryption) {
  REQUIRE_TEST_DATA();
  const std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  const size_t step = CorpusStep(25);
  for (size_t i = 0; i < paths.size(); i += step) {
    SCOPED_TRACE(paths[i]);
    const std::string input = ReadFile(paths[i]);
    // The second condition relies on IsSound having left the input in in.pdf. qpdf exits with 0 if
    // the file is encrypted, and such files are skipped.
    if (!IsSound(input) || Tools().Try("qpdf --is-encrypted in.pdf").exit_code == 0) continue;
    const std::string text = Tools().Try("pdftotext in.pdf -").out;
    // The index rotates the schemes over the files: with a step of 25, files 0, 25 and 50 take
    // schemes 0, 1 and 2. The empty user password lets pdftotext read the encrypted file without
    // options.
    const std::string encrypted = ByUs(kSchemes[i % std::size(kSchemes)], "", "owner", input);
    for (const std::string& pdf : {encrypted, Decrypted(encrypted, "owner")}) {
      EXPECT_TRUE(IsSound(pdf));
      EXPECT_TRUE(Tools().Try("pdftotext in.pdf -").out == text);
    }
  }
}

// Encrypts the sample for two recipients and opens it again with a certificate of choice. The key
// files are issued once for the whole suite, and openssl commands refer to them by name.
class Recipients : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"alice", "bob", "eve"}) Tools().Issue(name);
  }

  /// Alice may print and Bob may copy.
  static std::string Encrypt(const Scheme& scheme, std::string_view cipher) {
    Engine engine(Sample());
    auto& handler = engine.NewHandler<PublicKeySecurityHandler>();
    Choose(scheme, handler);
    // The order of the groups is the order of the envelopes: 0 is Alice's and 1 is Bob's.
    handler.AddRecipientGroup({PublicCertificate(Tools(), "alice")}, {.can_print = true}, cipher);
    handler.AddRecipientGroup({PublicCertificate(Tools(), "bob")}, {.can_copy = true}, cipher);
    engine.document.SetSecurityHandler(handler);
    EXPECT_OK(engine.document.Encrypt("", "")) << engine.error_text();
    return engine.Save();
  }

  // Here the handler is attached before the document is read, and the certificate follows before
  // Decrypt. Each call resets the document and makes a new handler, so nothing carries over from
  // the previous one; handler_ then refers to the latest. A null certificate may be passed.
  Status Open(std::string_view pdf, Certificate* certificate) {
    engine_.document.Reset();
    handler_ = &engine_.NewHandler<PublicKeySecurityHandler>();
    engine_.document.SetSecurityHandler(*handler_);
    VM_TRY(engine_.Open(pdf));
    handler_->set_certificate(certificate);
    return engine_.document.Decrypt();
  }

  /// The key of object 4 by ISO 32000-2, 7.6.5.3 and 7.6.3.1, as options for `openssl enc`.
  static std::string CipherOptions(const Scheme& scheme, const std::string& seed_and_envelopes) {
    const auto digest = [](const std::string& name, const std::string& data) {
      return Tools().Run("openssl dgst -binary -" + name, data);
    };
    // Four bytes of ff join the digest if the metadata stays in the clear, so that this choice is
    // bound to the key.
    const std::string input =
        seed_and_envelopes + (scheme.encrypt_metadata ? "" : FromHex("ffffffff"));
    // AES-256 uses the file key for every object, without mixing in the object number.
    if (scheme.algorithm == kAes256) return "-aes-256-cbc -K " + ToHex(digest("sha256", input));
    const bool aes = scheme.algorithm == kAes128;
    // The file key is followed by object number 4 in three bytes, low byte first, and generation 0
    // in two. All RC4 and AES-128 schemes take 16 bytes of file key here, kRc4Short included, so
    // the whole MD5 digest serves as the object key.
    const std::string key = digest("sha1", input).substr(0, 16) + FromHex("0400000000");
    return (aes ? "-aes-128-cbc -K " : "-rc4 -K ") +
           ToHex(digest("md5", key + (aes ? "sAlT" : "")));
  }

  static inline const std::string kLegacy = " -provider legacy -provider default ";
  Engine engine_;
  PublicKeySecurityHandler* handler_ = nullptr;
};

TEST_F(Recipients, OpenWithTheirKeyHereAndInOpenssl) {
  Certificate bob = PrivateCertificate(Tools(), "bob");
  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE(scheme.qpdf_options);
    const bool aes = scheme.algorithm != kRc4;
    const std::string pdf = Encrypt(scheme, !aes                          ? "RC4"
                                            : scheme.algorithm == kAes128 ? "AESCBC128"
                                                                          : "AESCBC256");
    EXPECT_EQ(CountOf(pdf, "secret"), 0);
    EXPECT_EQ(CountOf(pdf, "open metadata"), !scheme.encrypt_metadata);
    ASSERT_OK(Open(pdf, &bob)) << engine_.error_text();
    EXPECT_TRUE(handler_->GetOpenedGroup()->permissions().can_copy);
    EXPECT_FALSE(handler_->GetOpenedGroup()->permissions().can_print);
    ExpectPlain(engine_.Save());

    LoadedPdf stored(pdf);
    PdfDictionary* holder = stored.file.trailer()->Find<PdfDictionary>("Encrypt");
    EXPECT_EQ(holder->FindName("SubFilter"),
              scheme.revision < 4 ? "adbe.pkcs7.s4" : "adbe.pkcs7.s5");
    // The s4 form keeps Recipients in the Encrypt dictionary itself, while s5 keeps them in the
    // crypt filter that StmF names. The lambda below copies the pointer, so this must come first.
    if (auto* filters = holder->Find<PdfDictionary>("CF")) {
      holder = filters->Find<PdfDictionary>(holder->FindName("StmF"));
    }
    const auto envelope = [holder](int i) {
      return std::string(
          holder->Find<PdfArray>("Recipients")->Find<PdfString>(i)->GetValue().view());
    };
    const std::string content = Tools().Run(
        "openssl cms -decrypt -binary -inform DER -inkey alice.key" + kLegacy, envelope(0));
    // The envelope holds 20 bytes of seed and then the permissions of its group, high byte first.
    // The 4 in the last byte is the right to print, which Alice has.
    EXPECT_EQ(ToHex(content.substr(20)), "00000005");
    ByteString data;
    ASSERT_OK(stored.Get<PdfStream>(4)->GetRawData(data));
    // The digest takes both envelopes in order, even though Alice can open only hers. For AES, the
    // first 16 bytes of the stream are the vector and not part of the ciphertext.
    EXPECT_EQ(
        Tools().Run("openssl enc -d" + kLegacy +
                        CipherOptions(scheme, content.substr(0, 20) + envelope(0) + envelope(1)) +
                        (aes ? " -iv " + ToHex(data.view().substr(0, 16)) : ""),
                    data.view().substr(aes ? 16 : 0)),
        kContent);
  }
}

TEST_F(Recipients, AreTheOnlyOnesWhoOpen) {
  const std::string pdf = Encrypt(kAesShort, "AESCBC128");
  Certificate eve = PrivateCertificate(Tools(), "eve"), bob = PublicCertificate(Tools(), "bob");
  // All three cases give the same code, so only the text tells them apart: no certificate, one
  // that is not a recipient, and a recipient's without its private key.
  const std::pair<Certificate*, const char*> kCases[] = {
      {nullptr, "DecryptionCert is required."},
      {&eve, "Invalid DecryptionCert."},
      {&bob, "DecryptionCert must have a private key."}};
  for (const auto& [certificate, text] : kCases) {
    EXPECT_EQ(Open(pdf, certificate), error::kNoDecryptionCertificate);
    EXPECT_EQ(engine_.error_text(), text);
  }

  // A scheme of the s4 form is needed, because WithEntry changes the Encrypt dictionary and that
  // is where this form keeps Length and Recipients.
  const std::string s4 = Encrypt(kRc4Long, "RC4");
  for (const auto& [key, value] : {std::pair("Length", "0"),
                                   {"Length", "4096"},
                                   {"Recipients", "[(junk)]"},
                                   {"Recipients", "[7]"}}) {
    EXPECT_EQ(Open(WithEntry(s4, key, value), &eve), error::kBadSecurityHandlerInfo) << value;
  }
  // An empty list is well formed; it merely has nobody in it, hence the other code.
  EXPECT_EQ(Open(WithEntry(s4, "Recipients", "[]"), &eve), error::kNoDecryptionCertificate);
  EXPECT_EQ(Open(WithEntry(s4, "SubFilter", "/other"), &eve), error::kUnsupportedSubFilter);
}

TEST_F(Recipients, OpenADocumentOfOpensslAndPassItOn) {
  const std::string seed(20, 's'), iv(16, 'i');
  const std::string envelope =
      Tools().Run("openssl cms -encrypt -binary -aes256 -outform DER alice.pem", seed);
  const std::string data = iv + Tools().Run("openssl enc -iv " + ToHex(iv) + " " +
                                                CipherOptions(kAesLong, seed + envelope),
                                            kContent);
  // The listed objects are numbered from 4: the content, the Encrypt dictionary as 5, the
  // recipient list as 6 and the envelope as 7. The stream after them has a Crypt filter without
  // parameters, which means Identity, so it is stored unencrypted.
  const std::string pdf = MakePdf(
      {Stream(data),
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one dictionary, written on two lines.
       "<</Filter/Adobe.PubSec/SubFilter/adbe.pkcs7.s5/V 5/StmF/F/StrF/F"
       "/CF<</F<</CFM/AESV3/Recipients 6 0 R>>>>>>",
       "[7 0 R]", "<" + ToHex(envelope) + ">", Stream("stored clear", "/Filter/Crypt"), Stream("")},
      "/Encrypt 5 0 R");
  Certificate alice = PrivateCertificate(Tools(), "alice");
  ASSERT_OK(Open(pdf, &alice)) << engine_.error_text();
  // The envelope holds the seed alone, without permission bytes, and that must count as full
  // permission.
  EXPECT_EQ(handler_->GetOpenedGroup()->permissions().ToMask(), PdfPermissions::kAllMask);

  // The handler that opened the document must not keep its key for the new envelopes.
  handler_->AddRecipientGroup({PublicCertificate(Tools(), "bob")}, {}, "AESCBC256");
  ASSERT_OK(engine_.document.Encrypt("", ""));
  const std::string for_bob = engine_.Save();
  // Alice's group came from the file that was opened and must not be carried into the new one.
  EXPECT_EQ(Open(for_bob, &alice), error::kNoDecryptionCertificate);
  Certificate bob = PrivateCertificate(Tools(), "bob");
  ASSERT_OK(Open(for_bob, &bob)) << engine_.error_text();
  const std::string plain = engine_.Save();
  // Both streams must survive the change of key, including the one that was not encrypted in the
  // first file.
  EXPECT_EQ(CountOf(plain, kContent) + CountOf(plain, "stored clear"), 2);
}

}  // namespace
}  // namespace vellumark::test
