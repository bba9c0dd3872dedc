/*
 * Tests how signed lists of trusted authorities are fetched, checked and turned into certificates.
 * A downloader takes its sources (the EU list of lists, URLs or files), reads texts from the
 * process-wide cache or the fake network, checks each signature against pinned signers or those a
 * pointer names, and collects the certificates of the wanted territories. The fixture is also the
 * host: it records errors and log lines and decides whether a failed source ends the work. Because
 * the cache outlives a downloader, it must be emptied between tests and between cases that serve
 * different texts under one URL. The last tests cover the validator on top and the list reader
 * alone.
 */
#include "core/configurable_object.h"
#include "support/expect.h"
#include "support/fake_downloader.h"
#include "support/pki.h"
#include "support/quiet_callbacks.h"
#include "support/trusted_lists.h"
#include "validation/certificate_validator.h"
#include "validation/errors.h"
#include "validation/trusted_lists/download_cache.h"
#include "validation/trusted_lists/trusted_list_downloader.h"
#include "xml/errors.h"

namespace vellumark {
namespace {

using std::string;
using namespace test::trusted_lists;

class TrustedLists : public testing::Test, public test::QuietCallbacks {
 protected:
  // One set of keys serves the whole suite, so tests may add certificates but must not issue "de",
  // "other" or "eu" anew.
  static const test::Pki& pki() {
    static const test::Pki pki;
    return pki;
  }

  static void SetUpTestSuite() {
    for (const char* name : {"de", "other"}) pki().Issue(name);
    pki().IssueCa("eu");
  }

  // Importing an empty text empties the shared cache. Tests also call this between cases; it
  // leaves the network and the recorded errors as they are.
  void SetUp() override { ASSERT_OK(DownloadCache::Shared().ImportText("", nullptr)); }
  void TearDown() override { SetUp(); }

  static string IdentityOf(const string& name) { return Identity(Base64(pki().Der(name))); }

  // The default form signs with the key "de", which matters wherever a test says who the signer
  // is.
  static string Sign(const string& list, const SignatureForm& form = {}) {
    return test::SignList(pki(), list, form);
  }

  void PublishListOfLists(const string& pointers) {
    network_.Serve(kEuUrl,
                   Sign(ListOfLists(pointers), {.key = "eu", .method = kMore + "ecdsa-sha256"}));
  }

  /// Pins the signer of the lists of lists and that of the lists that tests name by URL.
  TrustedListDownloader NewDownloader(const string& sources) {
    TrustedListDownloader downloader(&owner_);
    // The downloader refers to this fixture, its network and its owner object, so it must not
    // outlive the test.
    downloader.SetHost({this, &network_});
    downloader.SetSources(sources);
    // The setting takes several PEM certificates in one text. "other" is left out, so a list
    // signed by it can count only through a pointer that names it.
    EXPECT_OK(downloader.SetSigningCertificates(pki().Read("eu.pem") + pki().Read("de.pem")));
    return downloader;
  }

  // Expects success even where a source fails, because the host's default answer lets the work go
  // on; a refused source shows as an empty result. Recorded errors are not cleared here, so they
  // add up over calls.
  static string Collect(TrustedListDownloader& downloader, const StringArray& territories) {
    ByteString certificates;
    EXPECT_OK(downloader.ProcessSources(territories, certificates));
    return string(certificates.view());
  }

  // Starts with no recorded errors and a new downloader, so the one thing carried over from
  // earlier calls is the process-wide cache.
  string Collect(const string& sources, const StringArray& territories = {"DE"}) {
    errors_.clear();
    TrustedListDownloader downloader = NewDownloader(sources);
    return Collect(downloader, territories);
  }

  // Keeps code and text as one line for exact comparison. The returned status decides the fate of
  // the work: success skips the failed source, an error ends the call with that error.
  Status OnError(Status code, std::string_view text) override {
    errors_ += Concat(code.code(), ' ', text, '\n').view();
    return error_answer_;
  }
  Status OnLog(int level, std::string_view text, std::string_view type) override {
    log_ += Concat(type, level, ' ', text, '\n').view();
    return Status::Ok();
  }

  const string german_list_ = NationalList("DE", Service("AAAA"));
  // These two phrases end the same refusal message and tell which rule asked for the signer: the
  // pointer or the setting.
  const string pointer_signers_ = "a certificate that its pointer names";
  const string pinned_signers_ = "a certificate of the setting TrustedListSigningCerts";
  ConfigurableObject owner_;
  test::FakeDownloader network_;
  Status error_answer_;
  string errors_;
  string log_;
};

TEST_F(TrustedLists, FollowsPointersToTheQualifiedServicesOfATerritory) {
  // The German list is signed by the second certificate named, so any one of a pointer's
  // certificates will do. The PDF pointer must be passed over, while the Greek one without a media
  // type is followed.
  PublishListOfLists(Pointer(kGermanUrl, "DE", IdentityOf("other") + IdentityOf("de")) +
                     Pointer("https://de.example/tsl.pdf", "DE", "", "application/pdf") +
                     Pointer("https://el.example/", "EL", IdentityOf("other"), ""));
  // Of the four services, BBBB fails by type and CCCC by status. AAAA and DDDD remain: a granted
  // qualified CA and a qualified time-stamp service recognised at national level.
  network_.Serve(kGermanUrl,
                 Sign(NationalList("DE",
                                   Service("AAAA") + Service("BBBB", "CA/PKC") +
                                       Service("CCCC", "CA/QC", "withdrawn") +
                                       Service("DDDD", "TSA/QTST", "recognisedatnationallevel"),
                                   NextUpdate("2999-01-01T00:00:00Z"))));
  network_.Serve("https://el.example/",
                 Sign(NationalList("EL", Service("EEEE")), {.key = "other"}));
  const string german = Pem("AAAA") + Pem("DDDD");

  // Empty entries, blanks and line breaks around the semicolons are dropped, leaving one source.
  TrustedListDownloader downloader = NewDownloader(";; %EUTL%\r\n; ");
  EXPECT_EQ(Collect(downloader, {"DE"}), german);
  // Beside a named territory the star adds nothing; it selects everything when it stands alone, as
  // further down.
  EXPECT_EQ(Collect(downloader, {"DE", "*"}), german);
  // The list calls its territory EL, but callers ask for Greece by the country code GR, so EL
  // itself finds nothing.
  EXPECT_EQ(Collect(downloader, {"EL"}), "");
  EXPECT_EQ(Collect(downloader, {}), "");
  // The list of lists and the German list: the Greek one is not fetched until its territory is
  // asked for, and repeated calls need no new download.
  EXPECT_EQ(network_.requested_urls.size(), 2u);
  EXPECT_NE(log_.find("TSL1 Found cached TSL for " + kGermanUrl), string::npos);
  EXPECT_EQ(Collect(downloader, {"GR"}), Pem("EEEE"));
  EXPECT_EQ(errors_, "");

  // Another validator finds all three in the cache of the process.
  EXPECT_EQ(Collect("%EUTL%", {"*"}), german + Pem("EEEE"));
  EXPECT_EQ(network_.requested_urls.size(), 3u);
}

TEST_F(TrustedLists, AcceptsTheSignatureFormsInUse) {
  const SignatureForm kForms[] = {
      {.method = kMore + "rsa-sha512", .canonicalization = kInclusive},
      {.canonicalization = kInclusive + "#WithComments", .uri = "#tsl"},
      {.canonicalization = kExclusive + "WithComments"},
      {.parameters = "<InclusiveNamespaces xmlns='" + kExclusive + "' PrefixList='x #default'/>"},
      {.key = "eu", .method = kMore + "ecdsa-sha384"},
  };
  for (const SignatureForm& form : kForms) {
    const string xml = Sign(german_list_, form);
    SCOPED_TRACE(xml);
    // The text that is no certificate must be skipped without spoiling the two real ones after it.
    const StringArray signers = {"no certificate", pki().Der("eu"), pki().Der("de")};
    // The second text has a byte order mark and a CRLF line end. XML parsing turns CRLF into LF
    // before the digest is taken, so the signature must still hold.
    for (const string& text : {xml, "\xEF\xBB\xBF" + Replace(xml, ">\n <!--", ">\r\n <!--")}) {
      TrustedList list;
      ASSERT_OK(list.Parse(text, {.signers = &signers}, &owner_))
          << owner_.last_error_text().view();
      // The signer is reported as the DER bytes of the certificate that verified, which tells "eu"
      // and "de" apart.
      EXPECT_EQ(list.signer, pki().Der(form.key));
      EXPECT_EQ(list.services.size(), 1u);
    }
  }
}

// xmlsec1 1.2 has no PSS, so xmllint and openssl sign the SignedInfo that it wrote anew.
TEST_F(TrustedLists, AcceptsPssSignatures) {
  const string parameters = "<RSAPSSParams xmlns='" + kPss + "'>" +
                            Method("DigestMethod", kMore + "sha384") + Tag("SaltLength", "20") +
                            "</RSAPSSParams>";
  // Each case pairs the method the list declares with the salt length and digest really used. The
  // third declares plain RSA over a PSS signature, so the declared padding must be the one that is
  // checked.
  const struct {
    string method;
    string options;
    Status status;
  } kCases[] = {
      {Method("SignatureMethod", kPss + "sha256-rsa-MGF1"), "32 -sha256", Status::Ok()},
      {Method("SignatureMethod", kPss + "rsa-pss", parameters), "20 -sha384", Status::Ok()},
      {Method("SignatureMethod", kMore + "rsa-sha256"), "32 -sha256", error::kBadTrustedList},
      // A negative salt length is none; the digest's would verify.
      {Method("SignatureMethod", kPss + "rsa-pss",
              Replace(parameters, Tag("SaltLength", "20"), Tag("SaltLength", "-48"))),
       "48 -sha384", error::kBadTrustedList},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    string xml = Sign(german_list_);
    xml = Replace(xml, Span(xml, "<ds:SignatureMethod", "/>"), c.method);
    // Cut out of the document, the element must declare the ds prefix itself, as exclusive
    // canonical form would write it. The comment goes because xmllint keeps comments in its
    // canonical output while the signed form has none.
    const string signed_info = Replace(Span(xml, "<ds:SignedInfo>", "</ds:SignedInfo>"),
                                       "><!-- note -->", " xmlns:ds='" + kDsig + "'>");
    const string value = pki().Run(
        "xmllint --exc-c14n - | openssl dgst -sign de.key -sigopt "
        "rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" +
            c.options,
        signed_info);
    xml = Replace(xml, Span(xml, "<ds:SignatureValue>", "</ds:SignatureValue>"),
                  Tag("ds:SignatureValue", Base64(value)));
    // No signers are passed, so the result depends on the signature itself and not on who made it.
    EXPECT_EQ(TrustedList().Parse(xml, {.required = true}, nullptr), c.status);
  }
}

TEST_F(TrustedLists, RefusesANationalListThatItsSignerDidNotSignAsAWhole) {
  PublishListOfLists(Pointer(kGermanUrl, "DE", IdentityOf("de")));
  const string good = Sign(german_list_);
  const string forged = Replace(good, ">AAAA<", ">EVIL<");
  const string signature = Span(good, "<ds:Signature ", "</ds:Signature>");
  // Takes the first digest in the signature, the one over the list; the digest over the signed
  // properties is left alone.
  const auto digest = [](const string& xml) { return Span(xml, "<ds:DigestValue>", "</"); };

  // The signed root, hidden inside a forged one that takes over its signature.
  const string by_id = Sign(german_list_, {.uri = "#tsl"});
  // Takes the signed root up to its signature and closes it there, which is what remains of a list
  // once its own signature is left out. Its digest therefore still matches when it is put inside
  // another root.
  const string original =
      Replace(Span(by_id, "<TrustServiceStatusList", "<ds:Signature "), "<ds:Signature ", kEnd);
  // The forged outer root and the genuine inner one now share an Id. One case below keeps both, so
  // the reference is ambiguous; another renames the outer one, so the reference leads to a part of
  // the document instead of its root.
  const string wrapped =
      Replace(Replace(by_id, ">AAAA<", ">EVIL<"), "<ds:Signature ", original + "<ds:Signature ");

  // The reason is a fragment of the expected error. An empty one is found in any text, so for
  // those malformed documents only the refusal and its prefix are checked. In the case "altered
  // with its digest" the digest fits the forged list, so it is the signature over that digest that
  // fails.
  const struct {
    const char* name;
    string xml;
    string reason;
  } kCases[] = {
      {"altered", forged, "has been altered"},
      {"altered properties", Replace(good, ">noon<", ">dusk<"), "has been altered"},
      {"altered with its digest",
       Replace(forged, digest(good), digest(Sign(Replace(german_list_, "AAAA", "EVIL")))),
       pointer_signers_},
      {"stripped", Replace(forged, signature, ""), "not signed"},
      {"another signer", Sign(german_list_, {.key = "other"}), pointer_signers_},
      {"signed in part", Sign(german_list_, {.uri = "#scheme"}), "whole list"},
      {"wrapped", Replace(wrapped, "Id=\"tsl\"", "Id=\"outer\""), "whole list"},
      {"wrapped under the same Id", wrapped, "ambiguous"},
      {"two signatures", Replace(good, kEnd, signature + kEnd), "more than one"},
      {"second root", good + Span(forged, "<TrustServiceStatusList", kEnd), ""},
      {"SHA-1", Sign(german_list_, {.method = kDsig + "rsa-sha1"}), "unsupported algorithm"},
      {"cut off", Replace(good, kEnd, ""), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the next case would start with the previous text in the cache. The list of
    // lists is fetched again from the network, which keeps serving it.
    SetUp();
    network_.Serve(kGermanUrl, c.xml);
    EXPECT_EQ(Collect("%EUTL%"), "");
    EXPECT_TRUE(errors_.starts_with("839 Failed to process TSLLocation " + kGermanUrl)) << errors_;
    EXPECT_NE(errors_.find(c.reason), string::npos) << errors_;
  }

  // The bad copy in the cache gives way to a good one.
  network_.Serve(kGermanUrl, good);
  // The cache was not emptied after the last case, so this call starts from the cut-off text.
  EXPECT_EQ(Collect("%EUTL%"), Pem("AAAA"));
  EXPECT_EQ(DownloadCache::Shared().Get(kGermanUrl), good);
}

TEST_F(TrustedLists, ReadsOnlyWhatWasSigned) {
  // In the source, the comments would swallow the blank and so make the status a good one.
  const string xml = Sign(NationalList("DE", Service("AAAA", "CA/QC", "gran ted")));
  // Canonical form drops the comments, so the signature still verifies and no error is reported.
  // The status then reads "gran ted", which is not a granted one, and the service is left out.
  network_.Serve(kGermanUrl, Replace(xml, "gran ted", "gran<!----> <!---->ted"));
  EXPECT_EQ(Collect(kGermanUrl), "");
  EXPECT_EQ(errors_, "");
}

TEST_F(TrustedLists, AListThatAUrlNamesCountsOnlyUnderAPinnedSigner) {
  const string refused =
      "833 Cannot process Trusted List \"" + kGermanUrl + "\" due to error 833. ";
  const struct {
    const char* name;
    string xml;
    string errors;
  } kCases[] = {
      {"pinned", Sign(german_list_), ""},
      {"unsigned", german_list_,
       refused + "Invalid Trusted List signature: the list is not signed.\n"},
      {"signed by its own certificate", Sign(german_list_, {.key = "other"}),
       refused + "Invalid Trusted List signature: it was not made by " + pinned_signers_ + ".\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    network_.Serve(kGermanUrl, c.xml);
    // A case without an expected error is one whose list counts.
    EXPECT_EQ(Collect(kGermanUrl), c.errors.empty() ? Pem("AAAA") : "");
    EXPECT_EQ(errors_, c.errors);
  }

  // A file is the host's own word: it may be unsigned, but what it signs must be intact.
  TrustedListDownloader from_file = NewDownloader(pki().Write("list.xml", german_list_));
  // The second round shows that a downloader that has already loaded the file gives the same
  // answer again.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Collect(from_file, {"DE"}), Pem("AAAA"));
  EXPECT_EQ(Collect(pki().Write("list.xml", Replace(Sign(german_list_), ">AAAA<", ">EVIL<"))), "");

  // Having been loaded before does not spare a list the check that a pointer asks for.
  SetUp();
  network_.Serve(kGermanUrl, Sign(german_list_));
  PublishListOfLists(Pointer(kGermanUrl, "DE", IdentityOf("other")));
  // The URL passes as a source because "de" is pinned, but the pointer to it names "other". The
  // failed pointer check wins, and the list does not count at all.
  EXPECT_EQ(Collect(kGermanUrl + ";%EUTL%"), "");

  // A pointer that names no signer admits none.
  SetUp();
  PublishListOfLists(Pointer(kGermanUrl, "DE", ""));
  EXPECT_EQ(Collect("%EUTL%"), "");
}

TEST_F(TrustedLists, AListOfListsCountsOnlyUnderAPinnedSigner) {
  const string pointers = Pointer(kGermanUrl, "DE", IdentityOf("de"));
  // The German list stays valid throughout, so each result below depends on the list of lists
  // alone.
  network_.Serve(kGermanUrl, Sign(german_list_));
  const string refused = "833 Cannot process Trusted List \"%EUTL%\" due to error 833. ";
  const string forged = Sign(ListOfLists(pointers), {.key = "other"});

  // Without pinned signers nothing is fetched: whatever came could be a forgery.
  errors_.clear();
  TrustedListDownloader unpinned = NewDownloader("%EUTL%");
  ASSERT_OK(unpinned.SetSigningCertificates(""));
  PublishListOfLists(pointers);
  EXPECT_EQ(Collect(unpinned, {"DE"}), "");
  EXPECT_TRUE(network_.requested_urls.empty());
  EXPECT_EQ(errors_, refused +
                         "The EU list of trusted lists counts only when signed by a certificate of "
                         "the setting TrustedListSigningCerts, which is empty: set it to the "
                         "certificates that the Official Journal of the European Union publishes "
                         "for the list.\n");
  unpinned.SetSources(kGermanUrl);
  EXPECT_EQ(Collect(unpinned, {"DE"}), "");
  // Errors from the first call are still recorded, so only the end of the text is compared.
  EXPECT_TRUE(
      errors_.ends_with("A Trusted List from a URL counts only when signed by a certificate "
                        "of the setting TrustedListSigningCerts, which is empty.\n"))
      << errors_;
  EXPECT_TRUE(network_.requested_urls.empty());

  // A forgery in the cache, as an imported TrustedListDataCache may bring, counts no more than a
  // download: it gives way to the genuine list, and without one nothing counts.
  DownloadCache::Shared().Add(kEuUrl, forged);
  EXPECT_EQ(Collect("%EUTL%"), Pem("AAAA"));
  // The download replaced the forgery in the cache, which is why it has to be added again for the
  // next step.
  EXPECT_NE(DownloadCache::Shared().Get(kEuUrl), forged);
  DownloadCache::Shared().Add(kEuUrl, forged);
  network_.TakeDown(kEuUrl);
  EXPECT_EQ(Collect("%EUTL%"), "");
  // With the server gone, the error is that of the download: the cached forgery causes a new fetch
  // instead of being used as a fallback.
  EXPECT_EQ(errors_, "833 Cannot process Trusted List \"%EUTL%\" due to error 802. Unreachable.\n");

  network_.Serve(kEuUrl, forged);
  EXPECT_EQ(Collect("%EUTL%"), "");
  EXPECT_EQ(errors_, refused + "Invalid Trusted List signature: it was not made by " +
                         pinned_signers_ + ".\n");
  network_.Serve(kEuUrl, ListOfLists(pointers));
  EXPECT_EQ(Collect("%EUTL%"), "");
  EXPECT_EQ(errors_, refused + "Invalid Trusted List signature: the list is not signed.\n");
}

TEST_F(TrustedLists, AnExpiredListIsFetchedAgainAndNeverUsed) {
  network_.Serve(kGermanUrl,
                 Sign(NationalList("DE", Service("AAAA"), NextUpdate("2020-01-01T00:00:00.000Z"))));
  TrustedListDownloader downloader = NewDownloader(kGermanUrl);
  // An expired list yields nothing but is no error: it is skipped and fetched again on the next
  // call, which then finds the newer one.
  EXPECT_EQ(Collect(downloader, {"DE"}), "");
  network_.Serve(kGermanUrl,
                 Sign(NationalList("DE", Service("BBBB"), NextUpdate("2999-01-01T00:00:00.000Z"))));
  EXPECT_EQ(Collect(downloader, {"DE"}), Pem("BBBB"));
  EXPECT_EQ(errors_, "");

  const string unreadable = NationalList("DE", Service("AAAA"), NextUpdate("soon"));
  EXPECT_EQ(Collect(pki().Write("list.xml", unreadable)), "");
  // A date that cannot be read is reported and the list is not used, rather than being taken as
  // one that does not expire.
  EXPECT_EQ(errors_, "839 Failed to parse TSL NextUpdate date time soon\n");
}

TEST_F(TrustedLists, RefreshesEachExpiredListOnceACall) {
  const string stale = NextUpdate("2020-01-01T00:00:00.000Z");
  const string fresh = NextUpdate("2999-01-01T00:00:00.000Z");
  const string french_url = "https://fr.example/tsl.xml";
  network_.Serve(kGermanUrl, Sign(NationalList("DE", Service("AAAA"), stale)));
  network_.Serve(french_url, Sign(NationalList("FR", Service("CCCC"), fresh)));
  TrustedListDownloader downloader = NewDownloader(kGermanUrl + ";" + french_url);
  EXPECT_EQ(downloader.GetSources(), kGermanUrl + ";" + french_url);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("CCCC"));
  // The first copy and the fetch past the cache that its expiry asked for.
  EXPECT_EQ(network_.requested_urls.size(), 3u);
  // The expired German list is still held, in the order of the sources, although it contributes no
  // certificates.
  ASSERT_EQ(downloader.GetLists().size(), 2u);
  EXPECT_EQ(downloader.GetLists()[0].url, kGermanUrl);
  EXPECT_EQ(downloader.GetLists()[1].territory, "FR");

  // A server that goes on serving the outdated copy is asked once a call, not without end.
  network_.requested_urls.clear();
  EXPECT_OK(downloader.RefreshExpiredLists());
  EXPECT_EQ(network_.requested_urls, (std::vector<string>{kGermanUrl}));

  network_.Serve(kGermanUrl, Sign(NationalList("DE", Service("BBBB"), fresh)));
  network_.requested_urls.clear();
  EXPECT_OK(downloader.RefreshExpiredLists());
  EXPECT_EQ(network_.requested_urls, (std::vector<string>{kGermanUrl}));
  // The renewed list takes the place of the old one, so the count and the positions do not change.
  ASSERT_EQ(downloader.GetLists().size(), 2u);
  const string renewed = Pem("BBBB");
  // The stored certificate lacks the last two characters of the text that Pem builds.
  EXPECT_EQ(downloader.GetLists()[0].services[0].certificates.GetItem(0),
            renewed.substr(0, renewed.size() - 2));
  network_.requested_urls.clear();
  EXPECT_OK(downloader.RefreshExpiredLists());
  EXPECT_TRUE(network_.requested_urls.empty());

  network_.Serve(kGermanUrl, Sign(NationalList("DE", Service("AAAA"), stale)));
  // The cache holds the fresh copy from the step before; unless it is removed, the new downloader
  // would find that one and not the stale list.
  DownloadCache::Shared().Remove(kGermanUrl);
  TrustedListDownloader second = NewDownloader(kGermanUrl);
  EXPECT_EQ(Collect(second, {"DE"}), "");
  network_.TakeDown(kGermanUrl);
  network_.failure = error::kInterrupted;
  // An interruption is returned as it is and does not go through the host's error callback, so no
  // error is recorded.
  EXPECT_EQ(second.RefreshExpiredLists(), error::kInterrupted);
  EXPECT_EQ(errors_, "");
}

TEST_F(TrustedLists, FindsListsByUrlTakesThemAsDataAndSelectsEveryService) {
  const string fresh = NextUpdate("2999-01-01T00:00:00.000Z");
  network_.Serve(kGermanUrl, Sign(NationalList("DE", Service("AAAA"), fresh)));
  TrustedListDownloader downloader = NewDownloader(kGermanUrl);
  // Setting the sources loads nothing; lists are held only after they have been processed.
  EXPECT_EQ(downloader.IndexOfUrl(kGermanUrl), -1);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA"));
  EXPECT_EQ(downloader.IndexOfUrl(kGermanUrl), 0);
  // The comparison is byte for byte: a URL that a server would take as the same is another one.
  for (const string& other : {string("HTTPS://de.example/tsl.xml"), kGermanUrl + "/", string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(downloader.IndexOfUrl(other), -1);
  }

  ASSERT_OK(downloader.AddListFromData(NationalList("FR", Service("CCCC"), fresh)));
  ASSERT_EQ(downloader.GetLists().size(), 2u);
  EXPECT_EQ(downloader.GetLists()[1].territory, "FR");
  // A list added from data has no URL, so the empty string finds it; before it was added the same
  // search gave -1.
  EXPECT_EQ(downloader.IndexOfUrl(""), 1);
  // Collecting straight from the held lists needs the territories set first, as no sources are
  // processed here. The added list is unsigned and counts all the same.
  downloader.SetTerritories({"FR"});
  ByteString french;
  ASSERT_OK(downloader.CollectQualifiedCertificates(french));
  EXPECT_EQ(french, Pem("CCCC"));
  // The sources do not name it, so that it counts no more once they are loaded.
  network_.requested_urls.clear();
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA"));
  EXPECT_TRUE(network_.requested_urls.empty());
  EXPECT_EQ(downloader.GetLists().size(), 1u);

  // Every service counts for all certificates, whatever its type and status; only the qualified
  // ones that are granted or recognised count for the qualified selection.
  ASSERT_OK(downloader.AddListFromData(NationalList(
      "AT", Service("DDDD", "CA/PKC") + Service("EEEE", "CA/QC", "withdrawn") + Service("FFFF"),
      fresh)));
  downloader.SetTerritories({"AT"});
  ByteString qualified, all;
  ASSERT_OK(downloader.CollectQualifiedCertificates(qualified));
  ASSERT_OK(downloader.CollectAllCertificates(all));
  EXPECT_EQ(qualified, Pem("FFFF"));
  EXPECT_EQ(all, Pem("DDDD") + Pem("EEEE") + Pem("FFFF"));

  // A list that does not parse is refused with its reader's error, and nothing held changes.
  EXPECT_FALSE(downloader.AddListFromData("<TrustServiceStatusList>").ok());
  // The two are the German list and the Austrian one just added.
  EXPECT_EQ(downloader.GetLists().size(), 2u);
  EXPECT_EQ(errors_, "");
}

TEST_F(TrustedLists, ListsThatTheSourcesNoLongerNameCountNoMore) {
  const string french_url = "https://fr.example/tsl.xml";
  network_.Serve(kGermanUrl, Sign(german_list_));
  network_.Serve(french_url, Sign(NationalList("FR", Service("CCCC"))));
  TrustedListDownloader downloader = NewDownloader(kGermanUrl);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA"));
  downloader.SetSources(french_url);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("CCCC"));
  // Named again, it comes back from the cache of the process.
  network_.requested_urls.clear();
  // Certificates follow the order of the sources, so German ones come first although the French
  // list was loaded earlier.
  downloader.SetSources(kGermanUrl + ";" + french_url);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA") + Pem("CCCC"));
  EXPECT_TRUE(network_.requested_urls.empty());

  // A list of lists that points elsewhere, and a file whose list changes.
  const string path =
      pki().Write("lotl.xml", ListOfLists(Pointer(kGermanUrl, "DE", IdentityOf("de"))));
  // An unsigned list of lists is accepted from a file, but the national list it points to must
  // still be signed by the certificate that the pointer names.
  downloader.SetSources(path);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA"));
  pki().Write("lotl.xml", ListOfLists(Pointer(french_url, "FR", IdentityOf("de"))));
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("CCCC"));
  // The same path now holds a national list instead of a list of lists. Files are read anew on
  // each call, so the change shows at once, and lists reached through the old pointers are
  // dropped.
  pki().Write("lotl.xml", german_list_);
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("AAAA"));
  pki().Write("lotl.xml", NationalList("DE", Service("BBBB")));
  EXPECT_EQ(Collect(downloader, {"*"}), Pem("BBBB"));
  EXPECT_EQ(errors_, "");
}

TEST_F(TrustedLists, TheHostDecidesWhetherAFailedSourceEndsTheWork) {
  network_.Serve(kGermanUrl, Sign(german_list_));
  // Nothing is served under the first address, so it fails as unreachable before the good source
  // is reached.
  const string sources = "http://gone.example/;" + kGermanUrl;
  EXPECT_EQ(Collect(sources), Pem("AAAA"));
  EXPECT_EQ(errors_,
            "833 Cannot process Trusted List \"http://gone.example/\" due to error 802. "
            "Unreachable.\n");

  ByteString out;
  // A scheme in upper case is not recognised as a URL. This failure ends the call although the
  // host's answer is still success, unlike a failed download.
  EXPECT_EQ(NewDownloader("HTTPS://de.example/").ProcessSources({"DE"}, out),
            error::kBadTrustedList);
  EXPECT_EQ(owner_.last_error_text(), "Unsupported Trusted List format.");

  error_answer_ = error::kFailed;
  // The result is the host's answer, not the 802 of the failed download.
  EXPECT_EQ(NewDownloader(sources).ProcessSources({"DE"}, out), error::kFailed);
  network_.failure = error::kInterrupted;
  // The host would still answer with a failure, yet the interruption is what comes back, so the
  // host is not given a say in it.
  EXPECT_EQ(NewDownloader(sources).ProcessSources({"DE"}, out), error::kInterrupted);
}

TEST_F(TrustedLists, AValidatorTrustsTheListedAuthoritiesOfTheIssuersCountry) {
  // The issuer's country DE decides which territory is looked up for the leaf, so the subject must
  // carry it.
  pki().Issue(
      "ca",
      {.key = test::KeyKind::kP256, .extensions = test::kCaExtensions, .subject = "/C=DE/CN=CA"});
  pki().Issue("leaf", {.key = test::KeyKind::kP256, .issuer = "ca"});
  X509Certificate parsed;
  ASSERT_OK(X509Codec::ParseCertificate(pki().Der("leaf"), parsed));
  const Certificate leaf(parsed);
  const string service = Service(Base64(pki().Der("ca")));
  PublishListOfLists(Pointer(kGermanUrl, "DE", IdentityOf("de")));

  // A refused or unsuitable list makes the chain untrusted, not invalid. In the last case the
  // German pointer leads to a list that calls itself French, and it does not count for a German
  // issuer.
  const struct {
    const char* name;
    string list;
    int result;
  } kCases[] = {
      {"listed", Sign(NationalList("DE", service)), cvrValid},
      {"unsigned", NationalList("DE", service), cvrValidButUntrusted},
      {"withdrawn", Sign(NationalList("DE", Replace(service, "granted", "withdrawn"))),
       cvrValidButUntrusted},
      {"listed abroad", Sign(NationalList("FR", service)), cvrValidButUntrusted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    network_.Serve(kGermanUrl, c.list);
    CertValidator validator(&owner_);
    validator.SetServices(this, &network_);
    validator.settings().trusted_lists = "%EUTL%";
    // Only the signer of the list of lists is pinned; the German list is accepted through the
    // certificate that its pointer names.
    validator.settings().trusted_list_signing_certs = pki().Read("eu.pem");
    const auto validate = [&](int trust_sources) {
      validator.settings().trust_sources = trust_sources;
      DateTime moment;
      ChainVerdict verdict;
      ByteString text;
      EXPECT_OK(validator.Validate(&leaf, nullptr, moment, verdict, text));
      return verdict.result;
    };
    // One validator runs three times, so neither the trust gained from the lists nor its absence
    // may carry over when the trust sources change.
    EXPECT_EQ(validate(tsTrustedLists), c.result);
    EXPECT_EQ(validate(tsManual), cvrValidButUntrusted);
    EXPECT_EQ(validate(tsTrustedLists), c.result);
  }
}

TEST(TrustedList, ReadsSchemeAndQualifications) {
  // The reader keeps the last part of a qualifier under the known prefix and the full text of a
  // foreign one. Of the key usage bits it keeps those set to true, so digitalSignature is left
  // out.
  const string element =
      Tag("Qualifiers", "<Qualifier uri='" + kEtsi +
                            "TrustedList/SvcInfoExt/QCWithSSCD'/><Qualifier uri='urn:own'/>") +
      "<CriteriaList assert='atLeastOne'>" +
      Tag("KeyUsage",
          "<KeyUsageBit name='digitalSignature'>false</KeyUsageBit>"
          "<KeyUsageBit name='nonRepudiation'>true</KeyUsageBit>") +
      Tag("PolicySet", Tag("PolicyIdentifier", Tag("Identifier", "1.2.3"))) + "</CriteriaList>";
  const string extensions =
      Tag("ServiceInformationExtensions",
          Tag("Extension", Tag("x:Qualifications", Tag("QualificationElement", element))));
  // The dates are plain words on purpose: parsing stores them as text, and judging them is left to
  // the downloader.
  const string xml = NationalList("DE", Service("AAAA", "CA/QC", "granted", extensions),
                                  Tag("ListIssueDateTime", "then") + NextUpdate("later") +
                                      Tag("DistributionPoints", Tag("URI", kGermanUrl)));
  TrustedList list;
  ASSERT_OK(list.Parse(xml, {}, nullptr));
  // The URL in the summary comes from the list's own distribution point, as the text was not
  // downloaded from anywhere.
  EXPECT_EQ(list.Dump(), "TSL URL: " + kGermanUrl + "\tType: " + kEtsi +
                             "TrustedList/TSLType/EUgeneric\tCountry: DE\tListIssueDateTime: then"
                             "\tNextUpdate: later\tPointersToOtherTSL count: 0\tCertInfo count: 1");
  const ServiceQualification expected = {
      "QCWithSSCD;urn:own", ServiceQualification::Assert::kAtLeastOne, "nonRepudiation", "1.2.3"};
  EXPECT_EQ(list.services.at(0).qualifications, ObjectArray<ServiceQualification>{expected});

  // Each of these elements is required: with one cut out, the parse must fail instead of yielding
  // a list with gaps.
  for (const string name : {"TSLType", "TSPServices", "ServiceStatus", "ServiceDigitalIdentity"}) {
    const string without = Replace(xml, Span(xml, "<" + name, "</" + name + ">"), "");
    EXPECT_EQ(TrustedList().Parse(without, {}, nullptr), error::kXmlNoSuchChild) << name;
  }
}

}  // namespace
}  // namespace vellumark
