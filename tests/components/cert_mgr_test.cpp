/*
 * Drives a certificate manager engine from end to end and has outside tools, openssl above all,
 * judge what it produces. Tests issue keys and certificates with a small PKI, point the engine at
 * a store, select an entry, then create, export, sign or check and compare the result. Log text
 * and listed certificates come back through the event sink that the fixture implements. Most steps
 * build on engine state left by earlier ones: the store has to be set before a subject is
 * selected, and settings last until they are set again. Shell commands name files relative to the
 * directory in which the PKI keeps them.
 */
#include <functional>

#include "components/cert_mgr/cert_mgr_engine.h"
#include "components/event_sink.h"
#include "support/disk_faults.h"
#include "support/expect.h"
#include "support/fake_downloader.h"
#include "support/soft_token.h"

namespace vellumark::test {
namespace {

// GoogleTest builds a new fixture for each test, so the engine, its settings, the collected log
// and the listed certificates never carry over from one test to another. The sink is a private
// base: the engine is handed it from inside the fixture, and tests read only what Raise has
// stored.
class CertMgr : public testing::Test, private ComponentEventSink {
 protected:
  CertMgr() {
    // The sink is set before the first setting, so that whatever Configure makes the engine report
    // already arrives. All members are built by the time this body runs, so log and listed are
    // ready to take it.
    engine.set_event_sink(this);
    Configure({"LogLevel=3", "CertKeyLength=1024"});
  }

  // Statements are applied in the order given, and a later one may override an earlier one. A
  // refused statement fails the test but does not stop the rest from being applied.
  void Configure(std::initializer_list<std::string> statements) {
    for (const std::string& statement : statements) EXPECT_OK(engine.DoConfig(statement));
  }
  // Sets the store but selects nothing: tests that need a current entry call SetCertSubject or
  // ReadCertificate afterwards. The password is set on each call, so leaving it out replaces the
  // one of the previous store with an empty one.
  void UseStore(std::string_view store, CertStoreTypes type, std::string_view password = "") {
    EXPECT_OK(engine.SetCertStore(store));
    engine.SetCertStoreType(type);
    engine.SetStorePassword(password);
  }

  RevocationPki pki;
  CertMgrEngine engine;
  std::string log;
  /// The first argument of each CertList and CertChain event.
  std::vector<std::string> listed;

 private:
  void Raise(Event event, std::initializer_list<EventArgument> arguments) override {
    // A log event carries its text as the second argument. Whatever else arrives is taken to be a
    // listing event whose first argument holds bytes; an event of another shape needs a branch of
    // its own here, because std::get throws on a type that is not held.
    if (event == Event::kLog) {
      log += std::get<std::string_view>(arguments.begin()[1]);
    } else {
      // The bytes are copied into a string of the fixture's own, so tests can read them after the
      // event is over.
      listed.emplace_back(std::get<EventBytes>(*arguments.begin()).data);
    }
  }
  // The engine gets success from the host calls without any loop being run or socket watched, and
  // the handle of HostWatchSocket is left as it came in.
  Status HostRunOnce(int64_t&) override { return Status::Ok(); }
  Status HostWatchSocket(SocketBase&, int64_t, void*&) override { return Status::Ok(); }
  Status HostStopWatching(SocketBase&, void*) override { return Status::Ok(); }
  void FirePlatformRequest(int, std::span<const char*>, std::span<int>) override {}
};

TEST_F(CertMgr, CreatesStoresThatOpensslReads) {
  const std::string from_pfx = "openssl pkcs12 -nodes -passin pass:pw -in store";
  const struct {
    CertStoreTypes type;
    std::string algorithm, prints_pem;
  } kCases[] = {
      {cstPFXFile, "RSA", from_pfx},
      {cstPFXFile, "ECDSA_P384", from_pfx},
      {cstPFXFile, "Ed25519", from_pfx},
      {cstPEMKeyFile, "DSA", "cat store"},
      {cstP7BFile, "ECDSA_P256", "openssl pkcs7 -inform DER -print_certs -in store"},
  };
  // Each round writes to the same path, reads the result back through openssl into made.pem, and
  // removes the store before the next algorithm takes its turn.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.algorithm);
    Configure({"CertPublicKeyAlgorithm=" + c.algorithm, "SubjectAltNames=dns:a.example",
               "CertExtendedKeyUsage=1.3.6.1.5.5.7.3.4", "CertValidityTime=2"});
    UseStore(pki.Path("store"), c.type, "pw");
    ASSERT_OK(engine.CreateCertificate("CN=made, O=Firm", 255));
    // The serial is shown as the octets of a DER INTEGER: 255 is ff, whose top bit would make it
    // negative, so a zero octet goes in front.
    EXPECT_EQ(engine.certificate().GetSerialNumber(), "00ff");

    // Of the store types in the table only the PFX is expected to hold the private key; the PEM
    // and P7B files must come out with the certificate alone.
    const bool holds_key = c.type == cstPFXFile;
    // tee keeps the PEM as made.pem, which the checks below read once the store itself is gone.
    const std::string pem = pki.Run(c.prints_pem + " | tee made.pem");
    EXPECT_EQ(pem.find("PRIVATE KEY") != std::string::npos, holds_key);
    // A key is its owner's alone; anything else gets what a new file of the shell gets under the
    // umask.
    const std::string mode = holds_key ? "600\n" : pki.Run(": > new && stat -c %a new && rm new");
    // The store is removed in the same command, so the next round creates a new file and its mode
    // cannot be inherited from this one.
    EXPECT_EQ(pki.Run("stat -c %a store && rm store"), mode);
    EXPECT_EQ(pki.Der("made"), engine.certificate().GetDer());
    // The certificate is its own issuer here. Without -check_ss_sig openssl would not verify the
    // signature of a self-signed root, and a bad one could pass. The purpose and host name checks
    // cover the extended key usage and the alternative name configured above.
    EXPECT_EQ(pki.Try("openssl verify -check_ss_sig -purpose smimesign -verify_hostname a.example "
                      "-CAfile made.pem made.pem")
                  .out,
              "made.pem: OK\n");
    // Two days are 172800 seconds. The certificate must still be valid 170000 seconds from now,
    // which gives exit code 0, and have expired after 173000, which gives 1; the gap leaves room
    // for the time the test takes.
    EXPECT_EQ(pki.Try("openssl x509 -in made.pem -noout -checkend 170000").exit_code, 0);
    EXPECT_EQ(pki.Try("openssl x509 -in made.pem -noout -checkend 173000").exit_code, 1);
  }
  engine.SetCertStoreType(cstJWKFile);
  EXPECT_EQ(engine.CreateCertificate("CN=made", 1), error::kUnsupportedStoreType);
}

// Alternative names as users write them: a prefix in capitals, a host beyond ASCII (its A-labels
// by UTS 46, RFC 5280 section 7.2) and mailboxes with a UTF-8 local part (an SmtpUTF8Mailbox, RFC
// 8398) or domain (A-labels), judged by openssl's text and asn1crypto's reading, which refuses a
// dNSName beyond ASCII. A name that cannot be written, and a validity that ends before it begins,
// fail in words and make nothing.
TEST_F(CertMgr, WritesAlternativeNamesAsRfc5280AndRfc8398Ask) {
  // The literals are broken after some escapes because a hex escape takes in every hex digit that
  // follows: "\x9C" directly before "CHER" would swallow the C. "\xBC" before "rgen" needs no
  // break, as r is no hex digit.
  Configure(
      {"SubjectAltNames=DNS:www.example.com, dns:B\xC3\x9C"
       "CHER.example, "
       "Email:j\xC3\xBCrgen@b\xC3\xBC"
       "cher.example, email:anna@b\xC3\xBC"
       "cher.example"});
  UseStore(pki.Path("made.pem"), cstPEMKeyFile);
  ASSERT_OK(engine.CreateCertificate("CN=made", 7)) << engine.last_error_text().view();
  // openssl's versions print an other name each in their own way: its octets are judged below.
  const std::string text = pki.Run("openssl x509 -in made.pem -noout -ext subjectAltName");
  EXPECT_NE(text.find("DNS:www.example.com, DNS:xn--bcher-kva.example, othername: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("SmtpUTF8Mailbox"), std::string::npos) << text;
  EXPECT_NE(text.find(", email:anna@xn--bcher-kva.example"), std::string::npos) << text;
  // The names are expected in the order in which they were configured. Only the mailbox with the
  // UTF-8 local part becomes an other name, and it keeps its domain in Unicode; anna's ASCII local
  // part stays an ordinary mailbox with an A-label domain.
  EXPECT_EQ(pki.Python(R"(
from asn1crypto import pem, x509
der = pem.unarmor(open("made.pem", "rb").read())[2]
names = x509.Certificate.load(der).subject_alt_name_value
# Their octets as stored: the native forms show A-labels as Unicode.
for name in names:
    if name.name == "other_name":
        # A newer asn1crypto names the type: its dotted form is the same in every version.
        print(name.name, name.chosen["type_id"].dotted, name.native["value"])
    else:
        print(name.name, name.chosen.contents.decode("ascii"))
)"),
            "dns_name www.example.com\ndns_name xn--bcher-kva.example\n"
            "other_name 1.3.6.1.5.5.7.8.9 j\xC3\xBCrgen@b\xC3\xBC"
            "cher.example\n"
            "rfc822_name anna@xn--bcher-kva.example\n");

  const struct {
    std::string setting, error;
  } kRefused[] = {
      {"SubjectAltNames=dns:a.example, host:b.example",
       "Failed to encode SubjectAltNames extension. The subject alternative name "
       "\"host:b.example\" "
       "has none of the prefixes email:, dns:, uri:, ip:, rid: and dirname:."},
      {"SubjectAltNames=,",
       "Failed to encode SubjectAltNames extension. The subject alternative "
       "names give no name."},
      {"CertValidityTime=0",
       "Create certificate failed. A certificate valid for 0 days from an "
       "offset of 0 days would end before it begins."},
      {"CertValidityTime=-5",
       "Create certificate failed. A certificate valid for -5 days from an "
       "offset of 0 days would end before it begins."},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.setting);
    // Good values come first and the case's own setting last, where it overrides one of them.
    // Without this the names refused in the second case would still be set in the third and hide
    // the validity error.
    Configure({"SubjectAltNames=dns:a.example", "CertValidityTime=365", c.setting});
    // The successful creation above left this file behind, and so the check that nothing was made
    // would fail without the removal.
    pki.Run("rm -f made.pem");
    EXPECT_FALSE(engine.CreateCertificate("CN=made", 8).ok());
    EXPECT_EQ(engine.last_error_text(), c.error);
    EXPECT_NE(pki.Try("test -e made.pem").exit_code, 0);
  }
}

// A PFX's certificate is selected by its subject as names compare (RFC 4518): case folded in full,
// so capitals beyond ASCII select it as the lower-case forms do; another letter does not.
TEST_F(CertMgr, SelectsASubjectInAnyCase) {
  pki.Issue("jm", {.key = KeyKind::kP256,
                   .subject = "/CN=J\xC3\xBCrgen M\xC3\xBCller/O=B\xC3\xBCro \xC3\x84rzte"});
  UseStore(pki.Pfx("jm", "pw"), cstPFXBlob, "pw");
  // The first two selectors give the whole subject, the last two only a part of the common name.
  // In UTF-8, C3 9C is the capital of C3 BC, a pair that folding ASCII letters alone would not
  // match.
  for (const char* selector : {"CN=J\xC3\xBCrgen M\xC3\xBCller, O=B\xC3\xBCro \xC3\x84rzte",
                               "CN=J\xC3\x9CRGEN M\xC3\x9CLLER, O=B\xC3\x9CRO \xC3\x84RZTE",
                               "M\xC3\x9CLLER", "m\xC3\xBCller"}) {
    SCOPED_TRACE(selector);
    EXPECT_OK(engine.SetCertSubject(selector));
  }
  EXPECT_EQ(engine.SetCertSubject("MULLER"), error::kCertificateNotFound);
}

TEST_F(CertMgr, CreatesAKeyOrSaysThatItCannot) {
  ASSERT_OK(engine.CreateKey("key"));
  // A setting name without a value is a query: DoConfig leaves the answer in config_answer, which
  // here goes to openssl as its input.
  Configure({"CreatedKey"});
  EXPECT_EQ(pki.Run("openssl pkey -check -noout", engine.config_answer()), "Key is valid\n");
  Configure({"CertPublicKeyAlgorithm=ROT13"});
  EXPECT_FALSE(engine.CreateKey("key").ok());
  // The failed call must also clear the key made before it; otherwise a caller could take the old
  // key for the new one.
  Configure({"CreatedKey"});
  EXPECT_EQ(engine.config_answer(), "");
}

TEST_F(CertMgr, ExportsOnlyWhatWasSelectedAndAskedFor) {
  pki.Issue("alice", {.key = KeyKind::kP256});
  UseStore(pki.Pfx("alice", "pw"), cstPFXBlob, "pw");
  // The store has only alice, so this selection fails and leaves no current certificate, which is
  // why the export after it is refused.
  EXPECT_EQ(engine.SetCertSubject("CN=bob"), error::kCertificateNotFound);
  EXPECT_EQ(engine.ExportCertificate("", ""), error::kNoCertificate);
  EXPECT_EQ(engine.ReadCertificate(pki.Write("junk", "junk")), error::kCannotOpenStore);

  // A certificate that the store has comes with its key.
  ASSERT_OK(engine.ReadCertificate(pki.Path("alice.pem")));
  ASSERT_OK(engine.ExportCertificate(pki.Path("out"), "new"));
  EXPECT_EQ(pki.Run("stat -c %a out"), "600\n");
  EXPECT_EQ(pki.Run("openssl pkcs12 -nodes -passin pass:new -in out | openssl pkey"),
            pki.Read("alice.key"));

  // SaveCertificate follows CertificateOutputFormat, while ExportCertificate follows ExportFormat.
  // With an empty file name the result is found in exported_data. Saving gives the certificate
  // without its key, although the export just above included the key of the same entry.
  Configure({"CertificateOutputFormat=PFX"});
  ASSERT_OK(engine.SaveCertificate(""));
  const std::string saved = pki.Run("openssl pkcs12 -nodes -passin pass:", engine.exported_data());
  EXPECT_NE(saved.find(pki.Read("alice.pem")), std::string::npos);
  EXPECT_EQ(saved.find("PRIVATE"), std::string::npos);

  // The encoded form is needed here because openssl pkcs7 reads PEM unless told otherwise.
  Configure({"ExportFormat=P7B", "EncodeExportedCert=true"});
  ASSERT_OK(engine.ExportCertificate("", ""));
  EXPECT_EQ(pki.Run("openssl pkcs7 -print_certs | openssl x509", engine.exported_data()),
            pki.Read("alice.pem"));
}

// PKCS#1 v1.5 over SHA-1 of the data, as openssl checks it; a certificate without a key has none.
TEST_F(CertMgr, SignsWithTheKeyOfAPfx) {
  ByteString signature;
  EXPECT_EQ(engine.SignWithPlatformKey("data", signature), error::kNoCertificate);
  pki.Issue("alice", {.key = KeyKind::kRsa1024});
  UseStore(pki.Pfx("alice", "pw"), cstPFXBlob, "pw");
  ASSERT_OK(engine.SetCertSubject("*"));
  // The engine gets the data itself and not a digest of it. openssl hashes the same four bytes
  // from the file, so the signature would not verify if either side hashed something else.
  ASSERT_OK(engine.SignWithPlatformKey("data", signature));
  pki.Write("signature", signature);
  pki.Write("data", "data");
  EXPECT_EQ(pki.Run("openssl x509 -pubkey -noout -in alice.pem > alice.pub && openssl dgst -sha1 "
                    "-verify alice.pub -signature signature data"),
            "Verified OK\n");
}

TEST_F(CertMgr, CopiesTheKeyOfTheCurrentEntryByItsKind) {
  RsaKey rsa;
  DsaKey dsa;
  EcKey ec;
  EXPECT_EQ(engine.CopyRsaKey(rsa, false), error::kNoCertificate);
  EXPECT_EQ(engine.last_error_text(),
            "No certificate selected.  Please select a certificate first.");

  pki.Issue("alice", {.key = KeyKind::kRsa1024});
  UseStore(pki.Pfx("alice", "pw"), cstPFXBlob, "pw");
  ASSERT_OK(engine.SetCertSubject("*"));
  ASSERT_OK(engine.CopyRsaKey(rsa, false));
  EXPECT_TRUE(rsa.HasPrivateKey());
  // The second argument asks for the public part alone. The same object is filled again, so the
  // private part from the previous copy must be gone afterwards.
  ASSERT_OK(engine.CopyRsaKey(rsa, true));
  EXPECT_FALSE(rsa.HasPrivateKey());
  ByteString modulus;
  // The key holds its modulus as octets and openssl prints capital hex digits, hence the
  // conversion. A modulus stored as 00C1... has to compare equal to C1...
  modulus.AppendHex(rsa.n);
  modulus.ToUpper();
  // openssl prints the modulus without leading zeros.
  EXPECT_EQ("Modulus=" + std::string(modulus.view().substr(modulus.view().find_first_not_of('0'))),
            pki.Run("openssl x509 -noout -modulus -in alice.pem | tr -d '\\n'"));
  // A key of another kind is an error even when only the public part is asked for; it is told
  // apart from having no certificate selected, which gives kNoCertificate.
  EXPECT_EQ(engine.CopyEcKey(ec, true), error::kFailed);
  EXPECT_EQ(engine.CopyDsaKey(dsa, true), error::kFailed);

  pki.Issue("bob", {.key = KeyKind::kP256});
  UseStore(pki.Pfx("bob", "pw"), cstPFXBlob, "pw");
  ASSERT_OK(engine.SetCertSubject("*"));
  ASSERT_OK(engine.CopyEcKey(ec, false));
  EXPECT_TRUE(ec.HasPrivateKey());
  EXPECT_EQ(engine.CopyRsaKey(rsa, true), error::kFailed);
}

TEST_F(CertMgr, WritesTheCurrentKeyAsAnXmlKeyValue) {
  EXPECT_EQ(engine.GetPublicKeyXml(), "");
  pki.Issue("alice", {.key = KeyKind::kRsa1024});
  pki.Issue("bob", {.key = KeyKind::kP256});
  // Turns openssl's hex digits into octets and those into base64 on a single line, the form in
  // which the XML holds the modulus.
  const std::string modulus =
      pki.Run("openssl x509 -noout -modulus -in alice.pem | cut -d= -f2 | xxd -r -p | base64 -w0");
  // The three cases are an RSA key with its private part, an RSA certificate alone, and an EC key.
  // The last has a private key in its store, yet no private XML is expected for it.
  const struct {
    std::string store;
    CertStoreTypes type;
    bool public_has_modulus, has_private;
  } kCases[] = {
      {pki.Pfx("alice", "pw"), cstPFXBlob, true, true},
      {pki.Read("alice.pem"), cstPEMKeyBlob, true, false},
      {pki.Pfx("bob", "pw"), cstPFXBlob, false, false},
  };
  for (const auto& c : kCases) {
    UseStore(c.store, c.type, "pw");
    ASSERT_OK(engine.SetCertSubject("*"));
    const std::string public_xml(engine.GetPublicKeyXml().view());
    const std::string private_xml(engine.GetPrivateKeyXml().view());
    EXPECT_EQ(public_xml.find("<Modulus>" + modulus + "</Modulus>") != std::string::npos,
              c.public_has_modulus);
    // The closing bracket matters in the search: "<D>" is the private exponent, and other elements
    // whose names merely begin with D do not match.
    EXPECT_EQ(public_xml.find("<D>"), std::string::npos);
    EXPECT_EQ(private_xml.find("<D>") != std::string::npos, c.has_private) << private_xml;
    EXPECT_EQ(private_xml.empty(), !c.has_private) << private_xml;
    if (c.has_private) {
      // The private form must begin just as the public one does, compared over the first 40
      // characters.
      EXPECT_EQ(private_xml.find(public_xml.substr(0, 40)), 0u);
    }
  }
}

TEST_F(CertMgr, SavesOpenSshPublicKeysAsOpenSsh) {
  // The long name is turned into the short one whatever its case, but only as a whole: with an s
  // at the end it is another value and comes back as it was set.
  const struct {
    const char* set;
    std::string_view format;
  } kCases[] = {
      {"PEM", "PEM"},
      {"OpenSSHPublicKey", "OpenSSH"},
      {"opensshpublickey", "OpenSSH"},
      {"OpenSSH", "OpenSSH"},
      {"OpenSSHPublicKeys", "OpenSSHPublicKeys"},
  };
  for (const auto& c : kCases) {
    Configure({std::string("CertificateOutputFormat=") + c.set});
    EXPECT_EQ(engine.GetOutputFormat(), c.format) << c.set;
  }
}

TEST_F(CertMgr, NeverLogsAKeyOrAPassword) {
  pki.Issue("alice", {.key = KeyKind::kRsa1024});
  for (const std::string format :
       {"PFX", "PKCS8", "PKCS1", "JWK", "XML", "PPK", "OpenSSH", "SSH2PrivateKey"}) {
    SCOPED_TRACE(format);
    // Certificate and key are joined into one PEM text, and cstAuto leaves it to the engine to
    // tell what kind of store that is.
    UseStore(pki.Read("alice.pem") + pki.Read("alice.key"), cstAuto, "hunter2");
    ASSERT_OK(engine.SetCertSubject("*"));
    Configure({"ExportFormat=" + format});
    ASSERT_OK(engine.ExportCertificate(pki.Path("store"), ""));

    // Only what follows is searched: loading the exported file, exporting it again under a
    // password, and reading it while another store is set. These are the steps in which the
    // content of a store with a key passes through the engine.
    log.clear();
    UseStore(pki.Path("store"), cstAuto);
    ASSERT_OK(engine.SetCertSubject("*"));
    ASSERT_TRUE(engine.certificate().HasPrivateKey());
    ASSERT_OK(engine.ExportCertificate("", "hunter2"));
    UseStore("MY", cstUser);
    ASSERT_OK(engine.ReadCertificate(pki.Path("store")));
    // Shows that the content was logged in masked form; without this the searches below would also
    // pass on a log that says nothing of the store.
    EXPECT_NE(log.find("Store content: \n******"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    // Key material would show as a long run of base64; only the modulus of a JWK is meant to.
    EXPECT_EQ(pki.Try("grep -av '^.n: ' | grep -aE '[A-Za-z0-9+_-]{32}'", log).out, "");
  }
  // The counterpart: a store with a certificate and no key is logged in full, so the masking
  // depends on the key.
  UseStore(pki.Path("alice.pem"), cstAuto);
  ASSERT_OK(engine.SetCertSubject("*"));
  EXPECT_NE(log.find(pki.Read("alice.pem")), std::string::npos);
}

TEST_F(CertMgr, ListsAStoreAndShowsAChain) {
  pki.Issue("root",
            {.key = KeyKind::kP256, .extensions = kCaExtensions, .options = "-set_serial 1"});
  pki.Issue("alice", {.key = KeyKind::kP256, .issuer = "root", .options = "-set_serial 2"});
  UseStore(pki.Pfx("alice", "pw", "-certfile root.pem"), cstPFXBlob, "pw");
  ByteString listing, chain;
  ASSERT_OK(engine.ListStoreCertificates(listing));
  // The columns are subject, issuer, serial number and whether the store has the private key: 0
  // for the root added as a bare certificate, 1 for alice. Events come in the order of the rows,
  // so alice is listed.at(1).
  EXPECT_EQ(listing, "CN=root\tCN=root\t01\t0\r\nCN=alice\tCN=root\t02\t1\r\n");
  EXPECT_EQ(pki.Run("openssl x509", listed.at(1)), pki.Read("alice.pem"));

  engine.Reset();
  ASSERT_OK(engine.ReadCertificate(pki.Path("alice.pem")));
  Configure({"CACerts=" + pki.Path("root.pem")});
  ASSERT_OK(engine.ShowCertificateChain(chain));
  // The chain runs from the certificate up to its root, which is found through CACerts. Its rows
  // have the columns of a listing, but the serial number is left empty.
  EXPECT_EQ(chain, "CN=alice\tCN=root\t\t0\r\nCN=root\tCN=root\t\t0\r\n");
}

TEST_F(CertMgr, ListsATokenSoThatItsKeyCanBeSelected) {
  pki.Issue("alice", {.key = KeyKind::kP256, .options = "-set_serial 2"});
  const SoftToken token(pki);
  token.Import("alice");
  ByteString listing;
  UseStore(SoftToken::kModule, cstPKCS11, SoftToken::kPin);
  ASSERT_OK(engine.ListStoreCertificates(listing));
  EXPECT_EQ(listing, "CN=alice\tCN=alice\t02\t1\r\n");

  // What the event gave for the entry is itself a store value: set as the store, it leads back to
  // that certificate together with its key on the token.
  UseStore(listed.at(0), cstPKCS11, SoftToken::kPin);
  ASSERT_OK(engine.SetCertSubject("*"));
  EXPECT_TRUE(engine.certificate().HasPrivateKey());
}

TEST_F(CertMgr, AsksTheIssuerAboutRevocation) {
  const std::string crl = "http://cert-mgr.test/crl", ocsp = "http://cert-mgr.test/ocsp";
  pki.IssueCa("root");
  for (const std::string name : {"good", "revoked"}) {
    pki.Issue(name, {KeyKind::kP256, "root", CrlPoint(crl) + OcspPoint(ocsp)});
    // An empty time leaves the certificate in good standing; a time marks it as revoked from then
    // on.
    pki.SetStatus("root", name, name == "good" ? "" : "240105120000Z");
  }
  FakeDownloader network;
  engine.set_downloader(&network);
  // Loads the certificate followed by its issuer, then gives the result of the CRL check and of
  // the OCSP check, in that order, since a braced list is evaluated from left to right.
  const auto codes = [&](const std::string& name) {
    EXPECT_OK(engine.SetCertEncoded(pki.Read(name + ".pem") + pki.Read("root.pem")));
    return std::vector{engine.CheckCrl().code(), engine.CheckOcsp().code()};
  };
  network.Serve(crl, "junk");
  // No OCSP answer is served yet and the CRL cannot be parsed, so both checks must fail: a status
  // that cannot be found out does not count as good.
  EXPECT_EQ(codes("good"), std::vector({280, 280}));
  network.Serve(crl, pki.Crl("root"));
  network.ServeOcsp(ocsp, pki, "root");
  EXPECT_EQ(codes("good"), std::vector({0, 0}));
  // The CRL check gives 280 for a revoked certificate just as for an unreadable list, so that code
  // alone does not tell the two apart. OCSP has 275 for revoked.
  EXPECT_EQ(codes("revoked"), std::vector({280, 275}));
}

TEST_F(CertMgr, ExportsAKeyOwnerOnlyAndLeavesTheOldFileWhenTheDiskFills) {
  pki.Issue("alice", {.key = KeyKind::kRsa1024});
  UseStore(pki.Read("alice.pem") + pki.Read("alice.key"), cstAuto);
  ASSERT_OK(engine.SetCertSubject("*"));
  Configure({"ExportFormat=PKCS8"});
  // An unencrypted key over a file that anybody may read: the key is its owner's alone.
  pki.Write("key", "old");
  pki.Run("chmod 644 key");
  ASSERT_OK(engine.ExportCertificate(pki.Path("key"), ""));
  EXPECT_EQ(pki.Run("stat -c %a key"), "600\n");
  EXPECT_EQ(pki.Run("openssl pkey -in key"), pki.Run("openssl pkey -in alice.key"));

  const SmallDisk disk;
  if (!disk.is_tmpfs())
    GTEST_SKIP()
        << "No tmpfs can be mounted here, and a key is too small to outgrow a file size limit.";
  const struct {
    const char* name;
    // Each lambda has a type of its own; std::function gives them a common one so that they fit in
    // one array.
    std::function<Status(const std::string&)> write;
  } kWriters[] = {
      {"export", [&](const std::string& file) { return engine.ExportCertificate(file, ""); }},
      {"save", [&](const std::string& file) { return engine.SaveCertificate(file); }},
  };
  // A key is small: the disk is filled first, all but the page of the old file.
  WriteFile(disk.Path("key"), "old");
  WriteFile(disk.Path("filler"), std::string(SmallDisk::kSize - 4096, 'x'));
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    WriteFile(disk.Path("key"), "old");
    const_cast<SmallDisk&>(disk).Fill();
    const Status status = writer.write(disk.Path("key"));
    const_cast<SmallDisk&>(disk).Empty();
    EXPECT_EQ(status, error::kWriteFailed);
    EXPECT_NE(engine.last_error_text().view().find(disk.Path("key")), std::string_view::npos)
        << engine.last_error_text().view();
    // A failed write must leave the old content whole, and the listing below must show no partial
    // or temporary file beside it.
    EXPECT_EQ(ReadFile(disk.Path("key")), "old");
    EXPECT_EQ(ListNames(disk.path()), "filler key");
  }

  // A link at the name is refused, not followed.
  pki.Run("ln -s alice.pem link");
  EXPECT_EQ(engine.ExportCertificate(pki.Path("link"), ""), error::kCannotOpenForWriting);
  EXPECT_EQ(engine.last_error_text(), "Can't open certificate file. Cannot write file " +
                                          pki.Path("link") +
                                          ": it is a symbolic link, which is not followed.");
  // The link can still be read as a certificate, so the refused export has neither replaced it nor
  // written over its target.
  EXPECT_EQ(pki.Run("openssl x509 -in link -noout -subject").empty(), false);
}

}  // namespace
}  // namespace vellumark::test
