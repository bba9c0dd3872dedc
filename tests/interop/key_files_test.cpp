// Key files as a host loads them, beside the tools that write them: ssh-keygen, puttygen and
// openssl.

#include <regex>

#include "interop/host.h"
#include "support/peak_memory.h"

namespace vellumark::test {
namespace {

struct Loaded {
  int code = 0;
  std::string error;
  bool has_private_key = false;
};

/// The key file as the certificate of a CertMgr.
Loaded LoadKey(int store_type, const std::string& content, const std::string& password) {
  Component manager(kCertMgr);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_TYPE, store_type);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE, content);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_PASSWORD, password);
  Loaded loaded;
  loaded.code = manager.api.set(manager.handle, VM_CERTMGR_CERT + VM_CERT_SUBJECT, 0, "*", 1);
  loaded.error = manager.error();
  if (loaded.code == 0) {
    loaded.has_private_key = manager.Int(VM_CERTMGR_CERT + VM_CERT_PRIVATE_KEY_AVAILABLE) != 0;
  }
  return loaded;
}

void ExpectLoads(int store_type, const std::string& content, const std::string& password) {
  const Loaded loaded = LoadKey(store_type, content, password);
  EXPECT_EQ(loaded.code, 0) << loaded.error;
  EXPECT_TRUE(loaded.has_private_key);
}

/// The OpenSSH key with its bcrypt rounds replaced.
std::string WithRounds(const Pki& pki, const std::string& file, uint32_t rounds) {
  std::string body = pki.Run("sed '1d;$d' " + file + " | base64 -d");
  // "bcrypt", then the options: a string of the salt and the rounds.
  const size_t options = body.find("bcrypt") + 6 + 4;
  const size_t salt_length = static_cast<uint8_t>(body[options + 3]);
  const size_t at = options + 4 + salt_length;
  for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>(rounds >> (24 - 8 * i));
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + pki.Run("base64 -w 70", body) +
         "-----END OPENSSH PRIVATE KEY-----\n";
}

// ssh-keygen's own keys load, its default and one that asks for the most rounds read; a file that
// asks for more is refused in words, before any of the work.
TEST(KeyFiles, BoundTheRoundsOfAnOpenSshKey) {
  Pki pki;
  pki.Run("ssh-keygen -q -t ed25519 -N pass -f default && ssh-keygen -q -t ed25519 -N pass -a " +
          std::to_string(512) + " -f most");
  for (const char* file : {"default", "most"}) {
    SCOPED_TRACE(file);
    ExpectLoads(cstPEMKeyBlob, pki.Read(file), "pass");
  }
  for (const uint32_t rounds : {513u, 20'000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(rounds);
    const Loaded loaded = LoadKey(cstPEMKeyBlob, WithRounds(pki, "default", rounds), "pass");
    EXPECT_EQ(loaded.code, 271);
    EXPECT_EQ(loaded.error,
              "The OpenSSH key file asks for more than 512 bcrypt rounds, which is more work than "
              "a key file is given.");
  }
}

// puttygen's own keys load, its default and those that ask for the most memory and passes read;
// files that ask for more are refused in words, before any of the work.
TEST(KeyFiles, BoundTheArgon2WorkOfAPuttyKey) {
  Pki pki;
  const auto make = [&](const std::string& name, const std::string& parameters) {
    pki.Write("pass", "pass\n");
    pki.Run("puttygen -q -t ed25519 -o " + name + " --new-passphrase pass" + parameters);
    return pki.Read(name);
  };
  const std::string legitimate[] = {
      make("default", ""),
      make("memory", " --ppk-param memory=131072,passes=32"),
      make("passes", " --ppk-param memory=8192,passes=512,parallel=16"),
  };
  for (const std::string& key : legitimate) ExpectLoads(cstPPKBlob, key, "pass");

  const struct {
    const char* memory;
    const char* passes;
    const char* parallelism;
  } hostile[] = {
      {"65536", "10000", "1"}, {"2097152", "1", "1"}, {"8192", "513", "1"}, {"8192", "1", "17"}};
  for (const auto& [memory, passes, parallelism] : hostile) {
    SCOPED_TRACE(memory + std::string(" ") + passes);
    std::string key = std::regex_replace(legitimate[0], std::regex("Memory: \\d+"),
                                         std::string("Memory: ") + memory);
    key = std::regex_replace(key, std::regex("Passes: \\d+"), std::string("Passes: ") + passes);
    key = std::regex_replace(key, std::regex("Parallelism: \\d+"),
                             std::string("Parallelism: ") + parallelism);
    const Loaded loaded = LoadKey(cstPPKBlob, key, "pass");
    EXPECT_EQ(loaded.code, 271);
    EXPECT_EQ(loaded.error, std::string("The PuTTY key file asks for Argon2 with ") + memory +
                                " KiB, " + passes + " passes and " + parallelism +
                                " lanes, which is more work than a key file is given: at most "
                                "131072 KiB, 16 lanes, and memory times passes up to 4194304.");
  }
}

// Saving writes a certificate without its private key: a format that holds nothing but the key is
// refused in words, as is an export of one with the switch for the key off.
TEST(KeyFiles, AreNotWrittenWhereNoPrivateKeyWasAskedFor) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  Component manager(kCertMgr);
  manager.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                          pki.Read("alice.key") + pki.Read("alice.pem"));
  for (const std::string format : {"PPK", "SSH2PrivateKey", "ssh2privatekey72"}) {
    SCOPED_TRACE(format);
    manager.Config("CertificateOutputFormat=" + format);
    EXPECT_EQ(manager.Do(VM_CERTMGR_DO_SAVE_CERTIFICATE, {pki.Path("saved")}), 202);
    EXPECT_EQ(manager.error(), "CertificateOutputFormat \"" + format +
                                   "\" holds the private key, which was not asked for: set "
                                   "ExportPrivateKey and call exportCertificate to write it.");
    EXPECT_EQ(pki.Try("test -e saved").exit_code, 1);

    manager.Set(VM_CERTMGR_EXPORT_FORMAT, format);
    manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 0);
    EXPECT_EQ(manager.Do(VM_CERTMGR_DO_EXPORT_CERTIFICATE, {pki.Path("saved"), ""}), 202);
    EXPECT_EQ(pki.Try("test -e saved").exit_code, 1);
    manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 1);
    ASSERT_DONE(manager, VM_CERTMGR_DO_EXPORT_CERTIFICATE, {pki.Path("saved"), "pw"});
    // "Private-Lines" of a PuTTY file, "PRIVATE KEY" of an SSH2 one.
    EXPECT_TRUE(std::regex_search(pki.Read("saved"), std::regex("Private-Lines|PRIVATE KEY")));
    pki.Run("rm saved");
  }
  manager.Config("CertificateOutputFormat=PEM");
  ASSERT_DONE(manager, VM_CERTMGR_DO_SAVE_CERTIFICATE, {pki.Path("saved")});
  EXPECT_EQ(pki.Run("openssl x509 -in saved"), pki.Read("alice.pem"));
  EXPECT_EQ(pki.Read("saved").find("PRIVATE"), std::string::npos);
}

// Builds JSON Web Keys and XML key values from the numbers of the PKI's keys, as read by Python.
constexpr char kKeyBuilders[] = R"(
import base64, json
from cryptography import x509
from cryptography.hazmat.primitives import serialization

def b64(n, size=None, url=True):
    data = n.to_bytes(size or max(1, (n.bit_length() + 7) // 8), 'big')
    return base64.urlsafe_b64encode(data).rstrip(b'=').decode() if url else base64.b64encode(data).decode()

def key(name):
    return serialization.load_pem_private_key(open(name + '.key', 'rb').read(), None)

def x5c(name):
    cert = x509.load_pem_x509_certificate(open(name + '.pem', 'rb').read())
    return [base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()]

def rsa_values(name):
    p = key(name).private_numbers()
    return {'n': p.public_numbers.n, 'e': p.public_numbers.e, 'd': p.d, 'p': p.p, 'q': p.q,
            'dp': p.dmp1, 'dq': p.dmq1, 'qi': p.iqmp}

def rsa(name, members, **others):
    values = rsa_values(name)
    jwk = {'kty': 'RSA'}
    jwk.update({m: b64(values[m]) for m in members})
    jwk.update({m: b64(rsa_values(other)[m]) for m, other in others.items()})
    return jwk

def ec(name, d_of=None, y_plus=0):
    point = key(name).private_numbers().public_numbers
    jwk = {'kty': 'EC', 'crv': 'P-256', 'x': b64(point.x, 32), 'y': b64((point.y + y_plus) % 2**256, 32)}
    if d_of != '':
        jwk['d'] = b64(key(d_of or name).private_numbers().private_value, 32)
    return jwk

def xml(name, garble=False):
    v = rsa_values(name)
    d = b64(v['d'], url=False)
    if garble:
        d = ('B' if d[5] == 'A' else 'A').join([d[:5], d[6:]])
    parts = [('Modulus', b64(v['n'], url=False)), ('Exponent', b64(v['e'], url=False)),
             ('P', b64(v['p'], url=False)), ('Q', b64(v['q'], url=False)),
             ('DP', b64(v['dp'], url=False)), ('DQ', b64(v['dq'], url=False)),
             ('InverseQ', b64(v['qi'], url=False)), ('D', d)]
    return '<RSAKeyValue>' + ''.join('<%s>%s</%s>' % (t, x, t) for t, x in parts) + '</RSAKeyValue>'
)";

constexpr char kHalvesDiffer[] =
    "The private key does not belong to the public key beside it, or its point is not on its "
    "curve.";

// A key whose values come one by one is checked as a whole on reading: a d-only RSA key gets its
// primes and signs; a d, a point or a certificate of another key is refused in words.
TEST(KeyFiles, ReadTheHalvesOfAKeyAsOnePair) {
  Pki pki;
  for (const char* name : {"rsa", "other_rsa"}) pki.Issue(name);
  for (const char* name : {"ec", "other_ec"}) pki.Issue(name, {.key = KeyKind::kP256});
  const auto json = [&](const std::string& expression) {
    return pki.Python(kKeyBuilders + ("\nprint(json.dumps(" + expression + "))"));
  };
  const std::string every = "'n', 'e', 'd', 'p', 'q', 'dp', 'dq', 'qi'";
  const struct {
    const char* name;
    std::string expression;
  } legitimate[] = {
      {"RSA, every member", "dict(rsa('rsa', [" + every + "]), x5c=x5c('rsa'))"},
      {"RSA of n, e and d", "dict(rsa('rsa', ['n', 'e', 'd']), x5c=x5c('rsa'))"},
      {"EC", "dict(ec('ec'), x5c=x5c('ec'))"},
  };
  for (const auto& [name, expression] : legitimate) {
    SCOPED_TRACE(name);
    Component signer(kPdfSign);
    signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
    signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstJWKBlob, json(expression));
    signer.Set(VM_SIGN_INPUT_DATA, Sample());
    ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
    pki.Write("signed.pdf", signer.Bytes(VM_SIGN_OUTPUT_DATA));
    EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});
  }

  const struct {
    const char* name;
    std::string key;
    const char* error;
  } hostile[] = {
      {"RSA of n, e and another key's d", json("rsa('rsa', ['n', 'e'], d='other_rsa')"),
       kHalvesDiffer},
      {"RSA whose d is another key's beside its primes",
       json("rsa('rsa', ['n', 'e', 'p', 'q', 'dp', 'dq', 'qi'], d='other_rsa')"), kHalvesDiffer},
      {"RSA whose primes are another key's",
       json("rsa('rsa', ['n', 'e', 'd'], p='other_rsa', q='other_rsa')"), kHalvesDiffer},
      {"EC whose d is another key's", json("ec('ec', d_of='other_ec')"), kHalvesDiffer},
      {"EC point off the curve", json("ec('ec', d_of='', y_plus=1)"), kHalvesDiffer},
      {"EC with another key's certificate", json("dict(ec('ec'), x5c=x5c('other_ec'))"),
       "The certificate of the key file holds another key than the file's."},
      {"XML RSA key with a garbled D",
       pki.Python(kKeyBuilders + std::string("\nprint(xml('rsa', True))")), kHalvesDiffer},
  };
  for (const auto& [name, key, error] : hostile) {
    SCOPED_TRACE(name);
    const Loaded loaded = LoadKey(cstAuto, key, "");
    EXPECT_EQ(loaded.code, 271);
    EXPECT_EQ(loaded.error, error);
  }
  ExpectLoads(cstAuto, pki.Python(kKeyBuilders + std::string("\nprint(xml('rsa'))")), "");
}

// A PFX whose localKeyID pairs the certificate with another key: that key does not become the
// certificate's, and signing with the certificate is refused in words.
TEST(KeyFiles, PairAPfxCertificateOnlyWithItsOwnKey) {
  Pki pki;
  for (const char* name : {"alice", "bob"}) {
    pki.Issue(name, {.key = KeyKind::kP256});
    pki.Run(std::string("openssl pkcs8 -topk8 -nocrypt -outform DER -in ") + name + ".key -out " +
            name + ".p8");
  }
  pki.Run(
      "openssl pkcs12 -export -in alice.pem -inkey alice.key -keypbe NONE -certpbe NONE -nomac "
      "-passout pass: -out alice.pfx");
  pki.Python(
      "d = open('alice.pfx', 'rb').read(); a = open('alice.p8', 'rb').read()\n"
      "assert d.count(a) == 1\n"
      "open('paired.pfx', 'wb').write(d.replace(a, open('bob.p8', 'rb').read()))");
  for (const char* file : {"alice.pfx", "paired.pfx"}) {
    SCOPED_TRACE(file);
    const bool own = std::string(file) == "alice.pfx";
    Component signer(kPdfSign);
    signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
    signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPFXFile, pki.Path(file), "");
    EXPECT_EQ(signer.Int(VM_SIGN_SIGNING_CERT + VM_CERT_PRIVATE_KEY_AVAILABLE), own ? 1 : 0);
    EXPECT_EQ(pki.Run("openssl pkey -pubin -pubout",
                      signer.Text(VM_SIGN_SIGNING_CERT + VM_CERT_PUBLIC_KEY)),
              pki.Run("openssl x509 -noout -pubkey -in alice.pem"));
    signer.Set(VM_SIGN_INPUT_DATA, Sample());
    const int code = signer.Do(VM_SIGN_DO_SIGN);
    if (own) {
      ASSERT_EQ(code, 0) << signer.error();
      pki.Write("signed.pdf", signer.Bytes(VM_SIGN_OUTPUT_DATA));
      EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});
    } else {
      EXPECT_EQ(code, 831);
      EXPECT_EQ(signer.error(),
                "Unable to sign data: The signing certificate has no private key of its own.");
    }
  }
}

// A bundle of many certificates, as CA bundles are, lists them all, and holds each once, as it is
// parsed: the memory follows the certificates, and listing copies none of them.
TEST(KeyFiles, ListABundleOfManyCertificates) {
  Pki pki;
  std::string bundle;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "c" + std::to_string(i);
    pki.Issue(name, {.key = KeyKind::kP256});
    bundle += pki.Read(name + ".pem");
  }
  std::string all;
  constexpr int kCopies = 1'000;
  for (int i = 0; i < kCopies; ++i) all += bundle;
  pki.Write("bundle.pem", all);

  Component manager(kCertMgr);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_TYPE, cstAuto);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE, pki.Path("bundle.pem"));
  int listed = 0;
  manager.on_event = [&](int event, void**, int*) {
    listed += event == VM_CERTMGR_EVENT_CERT_LIST;
    return 0;
  };
  const PeakGrowth growth;
  ASSERT_DONE(manager, VM_CERTMGR_DO_LIST_STORE_CERTIFICATES);
  EXPECT_EQ(listed, 20 * kCopies);
  if (!growth.measurable()) return;
  // A parsed certificate takes some 7 KB beside its own bytes; a copy of the store, or of each
  // certificate's text, would show as twice that and more.
  testing::Test::RecordProperty("peak_growth_bytes", std::to_string(growth.bytes()));
  EXPECT_LT(growth.bytes(), int64_t{12 * 1024} * listed);
}

}  // namespace
}  // namespace vellumark::test
