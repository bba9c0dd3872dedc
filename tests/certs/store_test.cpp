/*
 * Checks how certificate stores are recognised, opened, searched and exported. Command line tools
 * make most inputs from a CA named root and an RSA certificate named alice, the code loads them as
 * files or as bytes, and the result is compared with what the tools say of the same key and
 * certificate. Exports go the other way, from the code to openssl, ssh-keygen, puttygen and
 * xmllint. Most tests load into one shared certificate object again and again, so a load must
 * replace whatever the previous one left there.
 */
#include "support/certificates.h"

namespace vellumark::test {
namespace {

class Store : public testing::Test {
 protected:
  Store() {
    // root comes first because alice is signed with its key.
    pki.IssueCa("root");
    pki.Issue("alice", {.key = KeyKind::kRsa1024, .issuer = "root"});
  }

  /// What openssl takes to be the public key of a PEM key.
  std::string PublicKeyOf(std::string_view pem, bool is_private) {
    // The text goes through a file because the private branch reads it twice. The first pass
    // validates the key and sends its output to the error stream, so that the public key alone is
    // returned.
    pki.Write("in", pem);
    return pki.Run(is_private ? "openssl pkey -check -noout <in >&2 && openssl pkey -pubout <in"
                              : "openssl pkey -pubin <in");
  }

  Pki pki;
  Certificate certificate;
};

// The PFX carries root beside alice and her key, so a search has a certificate without a key to
// tell apart. The trailing space lets the tests append their options.
const std::string kPfx =
    "openssl pkcs12 -export -inkey alice.key -in alice.pem -certfile root.pem ";
const std::string kP7b = "openssl crl2pkcs7 -nocrl -certfile root.pem -certfile alice.pem";
// The traditional form is PKCS#1, where an encrypted key states its cipher in PEM headers and not
// in a PKCS#8 structure.
const std::string kTraditional = "openssl rsa -traditional -in alice.key ";
// The passphrase is written to a file because puttygen takes the name of a file for it, which is
// why the cases pass pw to --new-passphrase.
const std::string kPuttygen = kTraditional + "-out rsa.key && echo pw >pw && puttygen rsa.key ";

TEST_F(Store, LoadsEveryKindFromFileAndBlob) {
  // The kid is not base64 and the slashes in the certificate are escaped as \/, as JSON permits,
  // so the reader must leave the first alone and undo the second before decoding. Numbers are
  // written in as few bytes as hold them: (1024 + 7) // 8 gives 128 for the modulus.
  pki.Write("jwk.py", R"(
import base64, json, sys
from cryptography.hazmat.primitives.serialization import load_pem_private_key
key = load_pem_private_key(open('alice.key', 'rb').read(), None).private_numbers()
def text(n):
    return base64.urlsafe_b64encode(n.to_bytes((n.bit_length() + 7) // 8, 'big')).decode().rstrip('=')
print(json.dumps(dict(kty='RSA', kid='not base64!', n=text(key.public_numbers.n), e='AQAB',
    d=text(key.d), p=text(key.p), q=text(key.q), x5c=[sys.argv[1]])).replace('/', '\\/'))
)");
  // This is a command substitution, not yet base64: the shell expands it when the command of a
  // case runs.
  const std::string base64 = "$(openssl x509 -in alice.pem -outform DER | base64 -w0)";
  enum { kCertificate = 1, kPrivate = 2 };
  // A key counts only if it can be opened and belongs to the certificate. Beside alice.pem,
  // root.key and a key encrypted under another password both leave the certificate alone.
  const struct {
    std::string command;
    CertStoreTypes file, blob;
    // Bits of the enum above: 3 means a certificate with its private key, and 0 a store that holds
    // a public key alone.
    int holds;
  } kCases[] = {
      {kPfx + "-passout pass:pw", cstPFXFile, cstPFXBlob, kCertificate | kPrivate},
      {kPfx + "-passout pass:pw -legacy", cstPFXFile, cstPFXBlob, kCertificate | kPrivate},
      {kPfx + "-passout pass:pw | base64", cstPFXFile, cstPFXBlob, kCertificate | kPrivate},
      {"cat alice.key alice.pem", cstPEMKeyFile, cstPEMKeyBlob, kCertificate | kPrivate},
      {"cat root.pem alice.pem alice.key", cstPEMKeyFile, cstPEMKeyBlob, kCertificate | kPrivate},
      {"cat alice.pem && " + kTraditional + "-aes256 -passout pass:pw", cstPEMKeyFile,
       cstPEMKeyBlob, kCertificate | kPrivate},
      {"cat alice.pem && " + kTraditional + "-aes256 -passout pass:other", cstPEMKeyFile,
       cstPEMKeyBlob, kCertificate},
      {"cat root.key alice.pem", cstPEMKeyFile, cstPEMKeyBlob, kCertificate},
      {"printf '\\357\\273\\277' && cat alice.pem", cstPEMKeyFile, cstPEMKeyBlob, kCertificate},
      {"openssl x509 -in alice.pem -outform DER", cstPEMKeyFile, cstPEMKeyBlob, kCertificate},
      {"openssl pkcs8 -topk8 -in alice.key -passout pass:pw", cstPEMKeyFile, cstPEMKeyBlob,
       kPrivate},
      {"openssl pkey -in alice.key -pubout", cstPEMKeyFile, cstPEMKeyBlob, 0},
      {kP7b, cstP7BFile, cstP7BBlob, kCertificate},
      {kP7b + " -outform DER", cstP7BFile, cstP7BBlob, kCertificate},
      {"ssh-keygen -y -f alice.key", cstSSHPublicKeyFile, cstSSHPublicKeyBlob, 0},
      {"ssh-keygen -e -f alice.key", cstPEMKeyFile, cstPEMKeyBlob, 0},
      {kPuttygen + "-o out --new-passphrase pw -P && cat out", cstPPKFile, cstPPKBlob, kPrivate},
      {"echo \"<X509Data><X509Certificate>" + base64 + "</X509Certificate></X509Data>\"",
       cstXMLFile, cstXMLBlob, kCertificate},
      {"/usr/bin/python3 jwk.py " + base64, cstJWKFile, cstJWKBlob, kCertificate | kPrivate},
  };
  const std::string der = pki.Der("alice");
  const std::string public_key = pki.Run("openssl pkey -in alice.key -pubout");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    const std::string blob = pki.Run(c.command);
    const std::string file = pki.Write("store", blob);
    for (const auto& [store, kind] : {std::pair(file, c.file), std::pair(blob, c.blob)}) {
      // Every store is loaded four times, as a file and as bytes, with its type detected and with
      // its type given. All four have to agree.
      for (const CertStoreTypes asked : {cstAuto, kind}) {
        EXPECT_OK(certificate.Load(store, "pw", "*", asked))
            << certificate.last_error_text().view();
        EXPECT_EQ(certificate.GetStoreType(), kind);
        // The subject * must lead to alice even where root comes first, as in the case that puts
        // root.pem before alice.pem and alice.key.
        EXPECT_EQ(certificate.GetDer(), c.holds & kCertificate ? der : "");
        EXPECT_EQ(certificate.HasPrivateKey(), (c.holds & kPrivate) != 0);
      }
    }
    const bool is_private = c.holds & kPrivate;
    // Looks at the last of the four loads. A store without a private key is judged by its public
    // key, which covers the stores that hold neither certificate nor private key.
    EXPECT_EQ(PublicKeyOf(is_private ? certificate.GetPrivateKey() : certificate.GetPublicKey(),
                          is_private),
              public_key);
  }
}

// Code 271 stands for a store that cannot be opened and 272 for one that opens but has no
// certificate for the subject. The PPK key with the wrong password gives 280.
TEST_F(Store, SaysWhyItCannotBeOpened) {
  const std::string pfx = pki.Run(kPfx + "-passout pass:pw");
  const std::string prefix = "The certificate store could not be opened ";
  // A key for RSASSA-PSS alone (RFC 4055 1.2), which a PrivateKeyInfo may not carry here.
  pki.Run(
      "openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out pss.key && "
      "openssl req -x509 -key pss.key -out pss.pem -subj /CN=pss -days 30");
  const std::string pss = prefix + "(Unsupported private key type RSASSA-PSS).";
  const struct {
    std::string store, password, subject;
    // The type decides how the store is read. The path of alice.pem, which does exist, fails as a
    // cstPEMKeyBlob because the path itself is then taken for the data.
    CertStoreTypes type;
    int code;
    // The password is judged before the key type: the same RSASSA-PSS store reports its
    // unsupported key under pw, but a wrong password under any other.
    std::string text;
  } kCases[] = {
      {pfx, "wrong", "*", cstPFXBlob, 271, prefix + "(Wrong password)."},
      {pfx, "pw", "CN=bob", cstPFXBlob, 272, "Cannot find specified certificate."},
      {pki.Run("cat root.pem alice.pem"), "", "CN=bob", cstAuto, 272,
       "Cannot find specified certificate."},
      {pfx, "pw", "*", cstPEMKeyBlob, 271, prefix + "(0x80092002)."},
      {"no store at all", "", "*", cstAuto, 271, prefix + "(0x2)."},
      {pki.Path("missing.pfx"), "", "*", cstPFXFile, 271, prefix + "(0x2)."},
      {pki.Path("alice.pem"), "", "*", cstPEMKeyBlob, 271, prefix + "(0x2)."},
      {pki.Run(kPuttygen + "-o out --new-passphrase pw -P && cat out"), "wrong", "*", cstPPKBlob,
       280, "Error decoding key: The specified password is not correct."},
      {pki.Run("openssl pkcs12 -export -inkey pss.key -in pss.pem -passout pass:pw"), "pw", "*",
       cstPFXBlob, 271, pss},
      {pki.Run("openssl pkcs12 -export -inkey pss.key -in pss.pem -passout pass:pw"), "wrong", "*",
       cstPFXBlob, 271, prefix + "(Wrong password)."},
      {pki.Run("cat pss.key pss.pem"), "", "*", cstAuto, 271, pss},
      {pki.Run("cat pss.pem && openssl pkcs8 -topk8 -in pss.key -passout pass:pw"), "pw", "*",
       cstAuto, 271, pss},
  };
  for (const auto& c : kCases) {
    // The place in the table names the case, as the stores are partly binary.
    SCOPED_TRACE(&c - kCases);
    EXPECT_EQ(certificate.Load(c.store, c.password, c.subject, c.type).code(), c.code);
    EXPECT_EQ(certificate.last_error_text(), c.text);
    // The PFX does hold alice's key, which must not remain in an object whose certificate was not
    // found.
    EXPECT_FALSE(c.code == 272 && certificate.GetKey());
  }
  // These inputs hold nothing but an encrypted key, once with PEM headers and once as PKCS#8, so
  // there is no certificate for the load to fall back on. One std::string is spelled out because
  // the elements of a braced list must share a type.
  for (const std::string& command :
       {kTraditional + "-des3 -passout pass:pw",
        std::string("openssl pkey -in alice.key -aes128 -passout pass:pw")}) {
    EXPECT_FALSE(certificate.Load(pki.Run(command), "wrong", "*", cstAuto).ok()) << command;
    EXPECT_EQ(certificate.GetKey(), nullptr);
  }
}

TEST_F(Store, GivesEachCertificateOnlyItsOwnKey) {
  for (const std::string& command :
       {kPfx + "-passout pass:pw", std::string("cat root.pem alice.key alice.pem")}) {
    SCOPED_TRACE(command);
    certificate = LoadCertificate(pki.Run(command), "pw", "CN=root");
    EXPECT_EQ(certificate.GetDer(), pki.Der("root"));
    EXPECT_FALSE(certificate.HasPrivateKey());
    // Searches the store that is already loaded. A part of the subject is enough, and alice brings
    // her key with her.
    EXPECT_OK(certificate.SetSubject("ali"));
    EXPECT_EQ(certificate.GetSubject(), "CN=alice");
    EXPECT_TRUE(certificate.HasPrivateKey());
  }
  const std::string pfx = pki.Run(kPfx + "-passout pass:pw");
  // With -r openssl prints the digest first, and a SHA-1 digest of 20 bytes takes 40 hexadecimal
  // digits.
  const std::string thumbprint = pki.Run("openssl sha1 -r", pki.Der("root")).substr(0, 40);
  certificate = LoadCertificate(pfx, "pw", "Thumbprint=" + thumbprint);
  EXPECT_EQ(certificate.GetSubject(), "CN=root");
  // alice.pem holds no private key, so the key found after this call comes from the PFX loaded
  // before.
  EXPECT_OK(certificate.SetEncoded(pki.Read("alice.pem")));
  EXPECT_TRUE(certificate.HasPrivateKey());
}

TEST_F(Store, IgnoresPemTextInsideADerCertificate) {
  // The extension holds the PEM text of root. The newline puts its BEGIN line at the start of a
  // line, where a search for PEM would find it and load root in place of outer.
  pki.Issue("outer", {.key = KeyKind::kP256,
                      .extensions = "1.2.3.4=DER:" + ToHex("\n" + pki.Read("root.pem"))});
  EXPECT_EQ(LoadCertificate(pki.Der("outer")).GetSubject(), "CN=outer");
}

// A DER certificate states its own length, so even one surplus byte is refused. PEM ends at its
// END line, and the same bytes after it do no harm.
TEST_F(Store, RefusesBytesAfterADerCertificate) {
  const std::string der = pki.Der("alice");
  // The zero byte is built by count, as a string made from the literal "\0" would be empty.
  for (const std::string& tail : {std::string("garbage"), std::string(1, '\0')}) {
    SCOPED_TRACE(tail.size());
    EXPECT_EQ(certificate.Load(der + tail, "", "*", cstAuto).code(), 271);
    for (const CertStoreTypes type : {cstAuto, cstPEMKeyBlob}) {
      EXPECT_OK(certificate.Load(pki.Read("alice.pem") + tail, "", "*", type));
    }
  }
  // Without a tail the same bytes load, so the refusals above are due to the tail.
  EXPECT_OK(certificate.Load(der, "", "*", cstAuto));
}

TEST_F(Store, RefusesAPemBodyLargerThanAnyKeyOrCertificate) {
  std::string line(76, 'A');
  // Each line is 76 characters and a newline. The loop adds lines until the text reaches 17 MiB,
  // or 17,825,792 bytes.
  line += "\n";
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  while (pem.size() < (size_t{17} << 20)) pem += line;
  pem += "-----END CERTIFICATE-----\n";
  EXPECT_EQ(certificate.Load(pem, "", "*", cstAuto).code(), 271);
  EXPECT_EQ(certificate.last_error_text(), "The certificate store could not be opened (0x2).");
}

// The log is compared whole, with its order and line ends. A format tried in vain leaves a line
// too: a DER certificate is first tried as a PFX.
TEST_F(Store, LogsEachFormatThatItTried) {
  const struct {
    // In the second case AAAA is sound base64 but decodes to three zero bytes, so the PEM step
    // succeeds and the X.509 step fails.
    std::string input;
    const char* log;
  } kCases[] = {
      {pki.Read("alice.pem") + pki.Read("alice.key"),
       "Parsed PEM input data successfully.\r\nPEM tag: CERTIFICATE\r\n"
       "Successfully parsed PEM(CERTIFICATE) as X509 certificate.\r\nPEM tag: PRIVATE KEY\r\n"
       "Successfully parsed PEM(PRIVATE KEY) as KeyStore.\r\n"},
      {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "Parsed PEM input data successfully.\r\nPEM tag: CERTIFICATE\r\n"
       "Failed to parse PEM(CERTIFICATE) as X509 certificate.\r\n"},
      {pki.Der("alice"),
       "Failed to parse binary ASN.1 input data as PFX certificate.\r\n"
       "Successfully parsed binary ASN.1 input data as X509 certificate.\r\n"},
  };
  for (const auto& c : kCases) {
    CertificateStore store;
    StoreLoadReport report;
    // The status is dropped because one input cannot be loaded, and the log is what counts here.
    // Ruling out a file keeps the input from being taken for a path.
    store.Load(c.input, /*may_be_file=*/false, "", &report).Ignore();
    EXPECT_EQ(report.log, c.log);
  }
}

// Changes one bit, then cuts the input, at every position of every store. A load may fail, but
// after one that succeeds there must be a key and the getters must return.
TEST_F(Store, SurvivesDamagedInput) {
  // Each byte of a store costs two loads, and a P-256 key keeps the stores short.
  pki.Issue("ec", {.key = KeyKind::kP256});
  certificate = PrivateCertificate(pki, "ec");
  std::vector<std::string> stores = {pki.Der("ec")};
  for (const std::string_view format : {"P7B", "XML", "JWK", "PPK", "OpenSSH", "SSH2PublicKey"}) {
    ByteString out;
    // JWK is the one format here that is exported with its private key.
    ASSERT_OK(certificate.Export({format, "", format == "JWK"}, out));
    stores.emplace_back(out);
  }
  for (const std::string& store : stores) {
    for (size_t i = 0; i < store.size(); ++i) {
      std::string changed = store;
      // This bit often turns one base64 letter into another, as A (0x41) into E (0x45), so the
      // damage gets through to the encoded data below.
      changed[i] ^= 0x04;
      for (const std::string& input : {changed, store.substr(0, i)}) {
        if (!certificate.Load(input, "", "*", cstAuto).ok()) continue;
        EXPECT_NE(certificate.GetKey(), nullptr) << testing::PrintToString(input);
        // The values do not matter. The calls only have to get through a key or certificate that
        // was read from damaged input.
        certificate.GetPrivateKey();
        certificate.GetFingerprint();
        certificate.GetExpirationDate();
      }
    }
  }
}

TEST_F(Store, ExportsWhatTheToolsReadBack) {
  const std::string from_pfx = "openssl pkcs12 -legacy -nodes -passin pass:pw -in out";
  const std::string from_pem = "openssl pkey -passin pass:pw -in out -pubout";
  // Starts with a redirection, so it is appended to a command that prints an OpenSSH public key,
  // which ssh-keygen then turns into the PEM form that openssl prints.
  const std::string from_ssh = " >ssh && ssh-keygen -e -m PKCS8 -f ssh";
  const std::string from_putty = "echo pw >pw && puttygen out --old-passphrase pw -L" + from_ssh;
  const std::string from_certificate = " | openssl x509 -noout -pubkey";
  const struct {
    const char* format;
    bool with_private_key;
    // A shell command that reads the file out and prints the public key in PEM. The grep ends the
    // chain if a private key was written in clear, and chmod is there because ssh-keygen rejects a
    // private key file that others can read.
    std::string prints_public_key;
  } kCases[] = {
      {"Auto", true, from_pfx + " | openssl pkey -pubout"},
      {"pkcs12", true, from_pfx + from_certificate},
      {"PKCS8", true, "grep -q ENCRYPTED out && " + from_pem},
      {"PKCS1", true, "grep -q ENCRYPTED out && " + from_pem},
      {"PEM", true, "grep -q ENCRYPTED out && " + from_pem},
      {"OpenSSH", true, "chmod 600 out && ssh-keygen -y -P pw -f out" + from_ssh},
      {"PPK", true, from_putty},
      {"SSH2PrivateKey", true, from_putty},
      {"Auto", false, "cat out" + from_certificate},
      {"PFX", false, from_pfx + from_certificate},
      {"P7B", false, "openssl pkcs7 -inform DER -print_certs -in out" + from_certificate},
      {"X509", false, "cat out" + from_certificate},
      {"PEM", false, "cat out" + from_certificate},
      {"PKCS8", false, "openssl pkey -pubin -in out"},
      {"PKCS1", false, "openssl rsa -RSAPublicKey_in -pubout -in out"},
      {"OpenSSH", false, "cat out" + from_ssh},
      {"SSH2PublicKey|40", false, "ssh-keygen -i -f out" + from_ssh},
      {"XML", false,
       "xmllint --xpath 'string(/)' out | base64 -di | openssl x509 -inform DER" +
           from_certificate},
  };
  // The store opens with secret and the exports are made with pw, so a tool that opens one with pw
  // shows that the export's own password was used.
  certificate = LoadCertificate(pki.Pfx("alice", "secret"), "secret");
  const std::string public_key = pki.Run("openssl pkey -in alice.key -pubout");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + (c.with_private_key ? " private" : " public"));
    ByteString out;
    EXPECT_OK(certificate.Export({c.format, "pw", c.with_private_key}, out));
    pki.Write("out", out);
    const CommandResult result = pki.Try(c.prints_public_key);
    EXPECT_EQ(result.out, public_key) << result.err;
    // The code also reads back its own output, and a private key must be there exactly when it was
    // asked for.
    EXPECT_EQ(LoadCertificate(out, "pw").HasPrivateKey(), c.with_private_key);
  }
}

TEST_F(Store, RefusesExportsThatDoNotFit) {
  ByteString out;
  // Only the certificate is loaded, so every format below that is asked for a private key has to
  // fail and leave out empty.
  certificate = PublicCertificate(pki, "alice");
  for (const char* format : {"PKCS8", "PKCS1", "JWK", "PPK", "OpenSSH", "SSH2PrivateKey"}) {
    EXPECT_FALSE(certificate.Export({format, "", true}, out).ok()) << format;
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(certificate.Export({"JKS"}, out), error::kUnsupportedExportFormat);
  EXPECT_EQ(certificate.last_error_text(), "Unsupported export format: JKS.");
  // A bare key has no certificate to export, although GetEncoded wraps one in a placeholder.
  EXPECT_EQ(LoadCertificate(pki.Read("alice.key")).Export({"X509"}, out), error::kCannotExport);
}

TEST_F(Store, WrapsABareKeyInAPlaceholderCertificate) {
  const std::string public_key = pki.Run("openssl pkey -in alice.key -pubout");
  for (const std::string& key : {pki.Read("alice.key"), public_key}) {
    ByteString pem;
    ASSERT_OK(LoadCertificate(key).GetEncoded(pem));
    // openssl prints the subject before the key, and RFC2253 fixes how the name is written, so the
    // whole output can be compared as one string.
    EXPECT_EQ(pki.Run("openssl x509 -noout -subject -pubkey -nameopt RFC2253", pem),
              "subject=CN=pem_cert\n" + public_key);
  }
}

}  // namespace
}  // namespace vellumark::test
