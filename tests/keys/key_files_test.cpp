/*
 * Carries keys between the library and outside programs such as openssl, ssh-keygen and puttygen,
 * and compares the outcome as text. Typically a program prints a key, ReadKey picks the reader
 * from the text's opening or its PEM label, a writer puts the key into the member out, and a
 * program reads that back. Canonical brings a key or a file into openssl's textual form, so that
 * keys from different containers compare as strings. The files k, out and pw are overwritten from
 * step to step, so the order of the commands matters.
 */
#include "crypto/errors.h"
#include "keys/der_keys.h"
#include "keys/json_web_key.h"
#include "keys/key_encryption.h"
#include "keys/ssh_keys.h"
#include "keys/xml_keys.h"
#include "support/expect.h"
#include "support/pki.h"

namespace vellumark::test {
namespace {

using namespace CertKeyUtil;

/// Reads a key file with the reader that its label calls for.
Status ReadKey(std::string_view text, std::string_view password, AsymmetricKey& key) {
  // Cleared first, so that what a caller finds after a failed read does not stem from an earlier
  // one; Read below passes the same key twice.
  key = {};
  ByteString error_text;
  // A PuTTY file has no PEM armour and must be told by its first word, before the search for
  // blocks.
  if (text.starts_with("PuTTY")) return ReadPpkKey(text, password, key, error_text);
  ObjectArray<PemEntry> blocks = ReadPemBlocks(text);
  // Text without a PEM block is taken for the one-line public form, such as the contents of k.pub.
  if (blocks.empty()) return ReadSshPublicKey(text, key);
  auto& [label, headers, body] = blocks.front();
  // The body is a reference into blocks, so the readers below see it decrypted. This has to come
  // first, because the traditional forms encrypt the DER itself and say so in the PEM headers.
  VM_TRY(KeyEncryption::DecryptPemBody(headers, password, body));
  if (label == pem_label::kRsaPrivateKey) return ReadRsaKeyDer(body, key);
  if (label == pem_label::kDsaPrivateKey) return ReadDsaKeyDer(body, key);
  if (label == pem_label::kEcPrivateKey) return ReadEcKeyDer(body, key);
  if (label == pem_label::kOpenSshPrivateKey) return ReadOpenSshPrivateKey(body, password, key);
  if (label == pem_label::kSsh2PrivateKey) return ReadSsh2PrivateKey(body, password, key);
  if (label == pem_label::kSsh2PublicKey) return ReadSshPublicKey(body, key);
  if (label == pem_label::kPublicKey) return ReadPublicKeyInfo(body, key);
  // The remaining labels are read as PKCS#8, and the flag tells the encrypted form from the plain
  // one.
  return ReadPkcs8Key(body, label == pem_label::kEncryptedPrivateKey, password, key);
}

// Drops the carriage returns, so that a comparison with openssl's PEM does not depend on the line
// ends of the library's.
std::string WithoutCr(std::string_view text) {
  std::string result(text);
  std::erase(result, '\r');
  return result;
}

/// In a command, "$P" is the password and the file "pw" holds it.
class KeyFiles : public testing::Test {
 protected:
  std::string Run(const std::string& command, const std::string& password = "") {
    pki.Write("pw", password + "\n");
    // The umask keeps files made by the command private to the user, since ssh-keygen will not
    // load a private key that others can read.
    return pki.Run("P=" + Quote(password) + "; umask 77; " + command);
  }

  /// Reads what the command prints, which must not open with another password.
  AsymmetricKey Read(const std::string& command, const std::string& password = "") {
    // The command runs once and both reads below get the same text, so the wrong password is tried
    // on the very file that the right one opens.
    const std::string text = Run(command, password);
    AsymmetricKey key;
    // Without a password the file is in the clear and would open under "wrong" too, so there is
    // nothing to refuse.
    if (!password.empty()) {
      EXPECT_FALSE(ReadKey(text, "wrong", key).ok()) << command;
    }
    EXPECT_OK(ReadKey(text, password, key)) << command;
    return key;
  }

  /// The key in openssl's own PKCS#8, which has every private and public value in one form.
  std::string Canonical(const AsymmetricKey& key) {
    ByteString pem;
    EXPECT_OK(ExportPrivateKeyPkcs8(key, KeyEncoding::kPem, pem));
    // With -check openssl also judges the numbers and opens its output with "Key is valid", the
    // words that several tests look for.
    return pki.Try("openssl pkey -check -text -noout", pem).out;
  }
  std::string Canonical(const std::string& file, const std::string& password = "") {
    // The shell expands $P here without quotes, so a password for this call must be a single word.
    return Run("openssl pkey -check -text -noout -passin pass:$P -in " + file, password);
  }

  /// A key of `type` (ssh-keygen's -t and what follows) from ssh-keygen, read and written back
  /// both ways, with and without a password.
  void PassBothWaysWithSshKeygen(const std::string& type) {
    for (const std::string password : {"", "secret"}) {
      SCOPED_TRACE(type + " " + password);
      // The old k goes first, because ssh-keygen asks before it overwrites a file and nobody is
      // there to answer. One round of key derivation (-a 1) keeps the test quick.
      const AsymmetricKey key = Read(
          "rm -f k; ssh-keygen -q -a 1 -C me -N \"$P\" -f k -t " + type + " && cat k", password);
      EXPECT_TRUE(Canonical(key).starts_with("Key is valid"));
      // ssh-keygen leaves the public half beside k, as one line that ends in the comment "me".
      const std::string line = pki.Read("k.pub");
      ASSERT_OK(WriteOpenSshPrivateKey(key, password, "me", out));
      // pki.Write runs while the command is being put together, outside the umask of Run, hence
      // the chmod. The line that -y prints carries the comment from inside the private key, so
      // equality proves the comment along with the key.
      EXPECT_EQ(
          Run("chmod 600 " + pki.Write("out", out) + "; ssh-keygen -y -P \"$P\" -f out", password),
          line);

      // From the RFC 4716 form to one line. A line break in the comment would split that line in
      // two, so "a\nb" has to come out as "a b".
      ASSERT_OK(WriteSshPublicKey(Read("ssh-keygen -e -f k.pub"), SshPublicForm::kOneLine, 0,
                                  "a\nb", out));
      // Cuts the comment off at the last blank: "ssh-ed25519 AAAA me" leaves "ssh-ed25519 AAAA".
      const std::string bare = line.substr(0, line.rfind(' '));
      EXPECT_TRUE(out.StartsWith(bare + " a b")) << out.view();
      ASSERT_OK(WriteSshPublicKey(Read("cat k.pub"), SshPublicForm::kRfc4716, 0, "me", out));
      // The import prints type and key without the comment, so it is compared with the bare line.
      EXPECT_EQ(Run("ssh-keygen -i -f " + pki.Write("out", out)), bare + "\n");
    }
  }

  Pki pki;
  ByteString out;
};

TEST_F(KeyFiles, PassBothWaysWithOpenssl) {
  using enum KeyKind;
  for (const KeyKind kind : {kRsa1024, kDsa, kP256, kP521, kBrainpoolP256, kEd25519, kEd448}) {
    SCOPED_TRACE(static_cast<int>(kind));
    pki.MakeKey("k", kind);
    // openssl's reading of its own file is the measure for what comes back through the library.
    const std::string expected = Canonical("k.key");
    // openssl writes Ed25519 and Ed448 keys as PKCS#8 alone; they have no older form of their own.
    const bool has_traditional_form = kind != kEd25519 && kind != kEd448;
    for (const std::string password : {"", "secret"}) {
      const std::string pkey = "openssl pkey -in k.key" +
                               std::string(password.empty() ? "" : " -aes256 -passout pass:$P");
      const AsymmetricKey key = Read(pkey, password);
      ASSERT_OK(WritePkcs8Pem(key, password, out));
      EXPECT_EQ(Canonical(pki.Write("out", out), password), expected);
      // The word stands in the label of an encrypted PKCS#8 block; in the traditional form,
      // further down, it stands in the Proc-Type header.
      EXPECT_EQ(out.Contains("ENCRYPTED"), !password.empty());
      if (!has_traditional_form) continue;
      ASSERT_OK(WriteTraditionalPem(Read(pkey + " -traditional", password), password, out));
      EXPECT_EQ(Canonical(pki.Write("out", out), password), expected);
      EXPECT_EQ(out.Contains("ENCRYPTED"), !password.empty());
    }
    // tee keeps a copy in the file "public", against which the exported PEM is compared.
    const AsymmetricKey public_key = Read("openssl pkey -in k.key -pubout | tee public");
    ASSERT_OK(ExportPublicKey(public_key, KeyEncoding::kPem, out));
    EXPECT_EQ(WithoutCr(out), pki.Read("public"));
    // A key read from its public half must be refused here rather than written with its private
    // part left blank.
    EXPECT_EQ(WritePkcs8Pem(public_key, "", out), error::kNoPrivateKey);
  }
}

TEST_F(KeyFiles, OpenUnderEachCipher) {
  pki.MakeKey("k", KeyKind::kP256);
  const std::string expected = Canonical("k.key");
  // The ec commands encrypt the PEM body under its headers, the pkcs8 ones use the encrypted
  // PKCS#8 container. With -no_public the file lacks the public point, and yet the text must equal
  // that of the full key.
  for (const std::string command :
       {"ec -des3", "ec -des", "ec -aes128", "ec -des-ede3-cfb", "ec -aes256 -no_public",
        "pkcs8 -topk8 -v2 des3", "pkcs8 -topk8 -v2 aes128 -v2prf hmacWithSHA1",
        "pkcs8 -topk8 -v2 aes256 -v2prf hmacWithSHA512", "pkcs8 -topk8 -v1 PBE-MD5-DES"}) {
    // Single DES lives in openssl's legacy provider. Naming a provider stops openssl from loading
    // the default one by itself, so both are named.
    const AsymmetricKey key = Read(
        "openssl " + command + " -provider default -provider legacy -in k.key -passout pass:$P",
        "secret");
    EXPECT_EQ(Canonical(key), expected) << command;
  }
  AsymmetricKey key;
  // A cipher that openssl can write and the reader does not know must be named as such, not
  // reported as a wrong password.
  EXPECT_EQ(ReadKey(Run("openssl ec -camellia128 -passout pass:pw -in k.key"), "pw", key),
            error::kUnknownAlgorithm);
  // PBES2 with a derivation other than PBKDF2.
  EXPECT_EQ(ReadKey(Run("openssl pkcs8 -topk8 -scrypt -scrypt_N 1024 -passout pass:pw -in k.key"),
                    "pw", key),
            error::kUnsupportedKeyFormat);
}

TEST_F(KeyFiles, PassBothWaysWithSshKeygen) {
  // The -Z option names the cipher for the private part, so it takes effect in the round with a
  // password.
  for (const std::string type : {"rsa -b 1024", "ecdsa", "ecdsa -b 521 -Z aes256-cbc", "ed25519"}) {
    PassBothWaysWithSshKeygen(type);
  }
}

// OpenSSH 10 (Debian 13's) has no DSA any more; puttygen still writes and reads DSA keys in
// OpenSSH's own format, and judges them on every system.
TEST_F(KeyFiles, DsaPassesBothWaysInOpenSshForm) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const AsymmetricKey key = Read(
        "rm -f k; puttygen -q -t dsa -b 1024 -C me --new-passphrase pw -O private-openssh-new -o k "
        "2>/dev/null && cat k",
        password);
    EXPECT_TRUE(Canonical(key).starts_with("Key is valid"));
    // puttygen's own public line from its own file; the file that the library writes must lead to
    // the same line.
    const std::string line = Run("puttygen k --old-passphrase pw -O public-openssh", password);
    EXPECT_TRUE(line.starts_with("ssh-dss ")) << line;
    ASSERT_OK(WriteOpenSshPrivateKey(key, password, "me", out));
    EXPECT_EQ(Run("puttygen " + pki.Write("out", out) + " --old-passphrase pw -O public-openssh",
                  password),
              line);
    // /dev/null stands for an empty passphrase, so opening "out" has to fail exactly when a
    // password was set. This relies on the file that the step above wrote.
    EXPECT_EQ(pki.Try("puttygen out --old-passphrase /dev/null -O public-openssh").exit_code != 0,
              !password.empty());
  }
  // Where ssh still lists the DSA type, its own ssh-keygen is put to the test as well.
  if (Run("ssh -Q key").find("ssh-dss") != std::string::npos) PassBothWaysWithSshKeygen("dsa");
}

TEST_F(KeyFiles, PassBothWaysWithPuttygen) {
  for (const std::string type :
       {"rsa -b 1024", "dsa -b 1024", "ecdsa -b 384", "ed25519", "ed448"}) {
    // The MAC of a PPK file covers the comment, so a reader that trimmed the blank at its end
    // would reject a sound file. k itself has no passphrase, since this Run leaves an empty line
    // in pw.
    Run("puttygen -q -C 'ends in a blank ' --new-passphrase pw -o k --ppk-param version=2 -t " +
        type);
    // The ssh.com private format is tried with RSA and DSA keys, the types that puttygen can write
    // in it.
    const bool has_ssh2_form = type.starts_with("rsa") || type.starts_with("dsa");
    for (const std::string password : {"", "secret"}) {
      SCOPED_TRACE(type + " " + password);
      // -P sets a new passphrase, taken from the pw file that Run rewrites for the current round.
      const std::string convert = "puttygen k -P --new-passphrase pw -o made ";
      // In the clear and without a comment, so that equal keys are equal files.
      const auto plain = [&](std::string_view file) {
        // Run writes pw anew on each call, so the password must be handed over here too, or
        // --old-passphrase would read an empty line.
        return Run("puttygen --old-passphrase pw --new-passphrase /dev/null -P -C c -o plain " +
                       pki.Write("out", file) + " && cat plain",
                   password);
      };
      const std::string expected =
          plain(Run(convert + "--ppk-param version=2 && cat made", password));
      // The Argon2 costs are kept small for speed. They differ from one entry to the next, so the
      // reader must take them from the file's header.
      for (const std::string parameters :
           {"version=2", "version=3,memory=64,passes=2",
            "version=3,kdf=argon2i,memory=64,passes=1,parallelism=2"}) {
        const AsymmetricKey key =
            Read(convert + "--ppk-param " + parameters + " && cat made", password);
        ASSERT_OK(WritePpkKey(key, password, out));
        EXPECT_EQ(plain(out), expected);
      }
      if (!has_ssh2_form) continue;
      const AsymmetricKey key = Read(convert + "-O private-sshcom && cat made", password);
      EXPECT_TRUE(Canonical(key).starts_with("Key is valid"));
      // The key was read from puttygen's ssh.com file and is written in that form again; plain
      // then reduces it to the same PPK text as before.
      ASSERT_OK(WriteSsh2PrivateKey(key, 72, "me", password, out));
      EXPECT_EQ(plain(out), expected);
    }
  }
}

TEST_F(KeyFiles, JsonWebKeysHoldTheValuesOfTheKey) {
  using enum KeyKind;
  for (const KeyKind kind : {kRsa1024, kP256, kP521, kEd25519, kEd448}) {
    SCOPED_TRACE(static_cast<int>(kind));
    pki.MakeKey("k", kind);
    ASSERT_OK(WriteJwk(Read("cat k.key"), /*include_private=*/true, out));
    // Python loads k.key by itself and compares its numbers with the JWK read from stdin. JWK
    // leaves out base64 padding, so raw adds '==' to each value; Python ignores a surplus, and
    // 'AQ' becomes 'AQ==', the byte 1. At the end it prints the key again, indented and with two
    // more members: a kid holding a quote and a backslash, which JSON must escape, and an array of
    // objects for the parser to get past.
    const std::string json = pki.Python(R"(
import base64, json, sys
from cryptography.hazmat.primitives import serialization as s
jwk = json.load(sys.stdin)
key = s.load_pem_private_key(open('k.key', 'rb').read(), None)
raw = lambda name: base64.urlsafe_b64decode(jwk[name] + '==')
numbers = lambda names: [int.from_bytes(raw(name), 'big') for name in names.split()]
if jwk['kty'] == 'OKP':
    assert raw('d') == key.private_bytes(s.Encoding.Raw, s.PrivateFormat.Raw, s.NoEncryption())
    assert raw('x') == key.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)
else:
    k = key.private_numbers()
    p = k.public_numbers
    if jwk['kty'] == 'EC':
        assert numbers('x y d') == [p.x, p.y, k.private_value]
    else:
        assert numbers('n e d p q dp dq qi') == [p.n, p.e, k.d, k.p, k.q, k.dmp1, k.dmq1, k.iqmp]
print(json.dumps(dict(jwk, kid='a"\\b', oth=[{'r': 'AQ'}]), indent=1))
)",
                                        out);
    JsonWebKey jwk;
    ASSERT_OK(jwk.Parse(json));
    EXPECT_EQ(Canonical(jwk), Canonical("k.key"));
    // A byte order mark before the text, as some writers put one (RFC 8259 section 8.1).
    JsonWebKey marked;
    ASSERT_OK(marked.Parse("\xEF\xBB\xBF" + json));
    EXPECT_EQ(Canonical(marked), Canonical("k.key"));
    ASSERT_OK(WriteJwk(jwk, /*include_private=*/false, out));
    // Taking the public names away must leave kid alone. That shows at once that d and the primes
    // are gone, that oth was not carried over, and that the escapes in kid survived both ways.
    EXPECT_EQ(pki.Python("import json, sys\nk = json.load(sys.stdin)\n"
                         "print(k['kid'], set(k) - {'kty', 'crv', 'n', 'e', 'x', 'y'})",
                         out),
              "a\"\\b {'kid'}\n");
  }
}

TEST_F(KeyFiles, JsonWebKeysShowTheirDatesInLocalTime) {
  pki.MakeKey("k", KeyKind::kP256);
  ASSERT_OK(WriteJwk(Read("cat k.key"), /*include_private=*/false, out));
  std::string json(out.view());
  // 1700000000 is 2023-11-14 22:13:20 UTC; 1800000000 is 2027-01-15 08:00:00 UTC.
  json.insert(json.rfind('}'), ",\"nbf\":1700000000,\"exp\":1800000000");
  JsonWebKey jwk;
  ASSERT_OK(jwk.Parse(json));
  // Tokyo is nine hours ahead of UTC all year, so 22:13:20 becomes 07:13:20 on the next day. The
  // zone changes after Parse, so the text must follow the zone in force when the date is asked
  // for.
  const test::ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(jwk.GetNotBefore("yyyy-MM-dd HH:mm:ss"), "2023-11-15 07:13:20");
  EXPECT_EQ(jwk.GetNotAfter("yyyy-MM-dd HH:mm:ss"), "2027-01-15 17:00:00");
}

TEST_F(KeyFiles, XmlKeepsEveryValue) {
  // A q of 224 bits is longer than a 1024-bit key is usually taken to have.
  Run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
      "-pkeyopt dsa_paramgen_q_bits:224 -out dsa.params");
  for (const KeyKind kind : {KeyKind::kRsa1024, KeyKind::kDsa}) {
    pki.MakeKey("k", kind);
    const AsymmetricKey key = Read("cat k.key");
    for (const bool with_private : {true, false}) {
      out.Clear();
      ASSERT_OK(kind == KeyKind::kDsa ? WriteDsaKeyXml(key.dsa_key, with_private, out)
                                      : WriteRsaKeyXml(key.rsa_key, with_private, out));
      ObjectArray<X509Certificate> certificates;
      ObjectArray<AsymmetricKey> keys;
      // xmllint indents the document, so the reader also has to cope with white space between the
      // elements.
      ASSERT_OK(ReadXmlKeys(pki.Run("xmllint --format -", out), certificates, keys));
      ASSERT_EQ(keys.at(0).HasPrivateKey(), with_private);
      if (with_private) {
        EXPECT_EQ(Canonical(keys[0]), Canonical("k.key"));
      }
    }
  }
}

TEST_F(KeyFiles, DamageNeverGivesAnEmptyKey) {
  Run("ssh-keygen -q -N '' -f ed -t ed25519 && ssh-keygen -q -N '' -f rsa -t rsa -b 1024 -m PEM");
  pki.MakeKey("ec", KeyKind::kP256);
  // One command for each container: private and public, in the clear and under the password "pw".
  for (const std::string command :
       {"cat ed", "cat rsa", "cat ec.key", "openssl ec -in ec.key", "ssh-keygen -e -f ec.key",
        "openssl pkcs8 -topk8 -iter 1 -passout pass:pw -in ec.key",
        "puttygen rsa -O private-sshcom -o made && cat made"}) {
    // Below, the block is rebuilt from label and body alone. That is enough here, as no command
    // asks for the traditional encryption, whose headers would be lost.
    const PemEntry block = ReadPemBlocks(Run(command)).at(0);
    for (size_t i = 0; i < block.body.size(); ++i) {
      AsymmetricKey key;
      // A cut must fail unless it falls within the last 64 bytes, where the outcome is left open.
      // With a body of 200 bytes the cuts at 0 to 135 are judged.
      EXPECT_FALSE(i + 64 < block.body.size() &&
                   ReadKey(EncodePem(block.body.view().substr(0, i), block.label), "pw", key).ok())
          << command << ", cut at " << i;
      ByteString changed = block.body;
      // Turns over a single bit. Not every container has a checksum, so the read may succeed, but
      // then the key must at least have a kind.
      changed[i] ^= 0x40;
      if (ReadKey(EncodePem(changed, block.label), "pw", key).ok()) {
        EXPECT_NE(key.kind, AsymmetricKey::Kind::kNone) << command << ", changed at " << i;
      }
    }
  }

  std::string ppk = Run("puttygen ed -C mine -o made && cat made");
  AsymmetricKey key;
  EXPECT_OK(ReadKey(ppk, "", key));
  // The new comment has the same length and leaves the file well formed, so the MAC is what has to
  // notice it. The read before it proves that the unchanged file opens.
  EXPECT_EQ(ReadKey(ppk.replace(ppk.find("mine"), 4, "your"), "", key), error::kBadKeyFile);
  EXPECT_EQ(ReadKey("ssh-junk AAAACHNzaC1qdW5r", "", key), error::kBadKeyFile);
}

}  // namespace
}  // namespace vellumark::test
