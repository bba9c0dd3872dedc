/*
 * Builds openssl command lines and runs them to make keys, certificates, PKCS #12 files and
 * timestamp replies. The state is the folder itself: each step finds the files of earlier ones by
 * name, so an issuer's .pem and .key must exist before anything is issued from it. Issue makes the
 * key, writes the extension file and then signs. Version 1 certificates take a path of their own
 * through Python, and the server function only puts together an argument list for the caller to
 * start.
 */
#include "support/pki.h"

namespace vellumark::test {
namespace {

std::string GenerateOptions(KeyKind kind) {
  const std::string curve = "-algorithm EC -pkeyopt ec_paramgen_curve:";
  switch (kind) {
    case KeyKind::kRsa:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    case KeyKind::kRsa1024:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:1024";
    case KeyKind::kRsa512:
      return "-algorithm RSA -pkeyopt rsa_keygen_bits:512";
    case KeyKind::kDsa:
      // The other kinds describe the key outright; this one names a file that MakeKey has to
      // create first.
      return "-paramfile dsa.params";
    case KeyKind::kP256:
      return curve + "P-256";
    case KeyKind::kP384:
      return curve + "P-384";
    case KeyKind::kP521:
      return curve + "P-521";
    case KeyKind::kBrainpoolP256:
      return curve + "brainpoolP256r1";
    case KeyKind::kEd25519:
      return "-algorithm ED25519";
    case KeyKind::kEd448:
      return "-algorithm ED448";
  }
  // Only a value outside the enumerators gets here, since each of them returns above.
  return "";
}

}  // namespace

void Pki::MakeKey(const std::string& name, KeyKind kind) const {
  if (kind == KeyKind::kDsa) {
    // The DSA parameters are made by the first DSA key in the folder and shared by later ones,
    // which saves a slow search for primes.
    Run("test -f dsa.params || openssl genpkey -genparam -algorithm DSA "
        "-pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 -out dsa.params");
  }
  Run("openssl genpkey " + GenerateOptions(kind) + " -out " + name + ".key");
}

void Pki::Issue(const std::string& name, const CertificateSpec& spec) const {
  // The key comes first because the request below reads it, and so does the signing when the
  // certificate is self-signed. Issuing a name again replaces its key as well.
  MakeKey(name, spec.key);
  Write(name + ".ext", spec.extensions);
  const std::string subject = spec.subject.empty() ? "/CN=" + name : spec.subject;
  // With no issuer, "alice" is signed by "-key alice.key"; with the issuer "root" it is signed by
  // "-CA root.pem -CAkey root.key".
  const std::string signer = spec.issuer.empty()
                                 ? "-key " + name + ".key"
                                 : "-CA " + spec.issuer + ".pem -CAkey " + spec.issuer + ".key";
  // The clock prefix stands after the pipe, so it shifts the time for the x509 command alone. The
  // caller's options come last so that they can override "-days 3650": a clock of "-2d" with
  // "-days 1" gives a validity that began two days ago and ended one day ago.
  Run("openssl req -new -utf8 -key " + name + ".key -subj " + Quote(subject) + " | " +
      (spec.clock.empty() ? "" : ShiftedClockPrefix(spec.clock)) + "openssl x509 -req -days 3650 " +
      signer + " -extfile " + name + ".ext -out " + name + ".pem " + spec.options);
}

void Pki::IssueCa(const std::string& name, const std::string& issuer, KeyKind key) const {
  Issue(name, {.key = key, .issuer = issuer, .extensions = kCaExtensions});
}

void Pki::IssueVersion1(const std::string& name, const std::string& issuer) const {
  MakeKey(name, KeyKind::kP256);
  // Both names are pasted into single-quoted Python strings, so neither may hold a quote or a
  // backslash. The issuer's key type picks ECDSA or RSA, and the same algorithm identifier goes
  // inside the signed part and beside the signature, as X.509 requires them to match. Shifting the
  // random 8-byte serial right by one clears its top bit, so it stays within 63 bits.
  Python(R"(import datetime, os
from asn1crypto import keys, pem, x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
name, issuer = ')" +
         name + "', '" + issuer + R"('
def private_key(who):
    return serialization.load_pem_private_key(open(who + '.key', 'rb').read(), None)
issuer_certificate = x509.Certificate.load(pem.unarmor(open(issuer + '.pem', 'rb').read())[2])
signer = private_key(issuer)
public = private_key(name).public_key().public_bytes(
    serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
is_ec = isinstance(signer, ec.EllipticCurvePrivateKey)
algorithm = {'algorithm': 'sha256_ecdsa' if is_ec else 'sha256_rsa'}
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
tbs = x509.TbsCertificate({
    'version': 'v1', 'serial_number': int.from_bytes(os.urandom(8), 'big') >> 1,
    'signature': algorithm, 'issuer': issuer_certificate.subject,
    'validity': {'not_before': x509.Time({'utc_time': now - datetime.timedelta(days=1)}),
                 'not_after': x509.Time({'utc_time': now + datetime.timedelta(days=3650)})},
    'subject': x509.Name.build({'common_name': name}),
    'subject_public_key_info': keys.PublicKeyInfo.load(public)})
data = tbs.dump()
signature = (signer.sign(data, ec.ECDSA(hashes.SHA256())) if is_ec
             else signer.sign(data, padding.PKCS1v15(), hashes.SHA256()))
certificate = x509.Certificate({'tbs_certificate': tbs, 'signature_algorithm': algorithm,
                                'signature_value': signature})
open(name + '.pem', 'wb').write(pem.armor('CERTIFICATE', certificate.dump()))
)");
}

std::string Pki::Der(const std::string& name) const {
  return Run("openssl x509 -outform DER -in " + name + ".pem");
}

std::string Pki::Pfx(const std::string& name, const std::string& password,
                     const std::string& options) const {
  // The password is quoted for the shell, but the names and options go in as they are, so options
  // may hold several words.
  Run("openssl pkcs12 -export -inkey " + name + ".key -in " + name + ".pem -out " + name +
      ".pfx -passout " + Quote("pass:" + password) + " " + options);
  return Read(name + ".pfx");
}

namespace {

// The authority of `openssl ts -reply`, with the policy that the tests expect.
constexpr std::string_view kTsaConfig =
    "[tsa]\ndefault_tsa=authority\n[authority]\nserial=tsa.serial\nsigner_digest=sha256\n"
    "default_policy=1.2.3.4.1\ndigests=sha1,sha256,sha384,sha512\ness_cert_id_alg=sha256\n";

}  // namespace

void Pki::WriteTsaConfig() const {
  Write("tsa.cnf", kTsaConfig);
  // Calling this again sets the count back to 01.
  Write("tsa.serial", "01\n");
}

std::string Pki::TimestampReply(const std::string& tsa, std::string_view query) const {
  Write("query.tsq", query);
  // The serial file is left alone here, so the count goes on from one reply to the next.
  Write("tsa.cnf", kTsaConfig);
  return Run("openssl ts -reply -config tsa.cnf -queryfile query.tsq -signer " + tsa +
             ".pem -inkey " + tsa + ".key");
}

std::vector<std::string> OpensslWwwServer(const Pki& pki, int port, const std::string& name,
                                          const std::string& chain,
                                          const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"openssl",
                                   "s_server",
                                   "-quiet",
                                   "-accept",
                                   std::to_string(port),
                                   "-cert",
                                   pki.Path(name + ".pem"),
                                   "-key",
                                   pki.Path(name + ".key")};
  if (!chain.empty()) argv.insert(argv.end(), {"-cert_chain", pki.Path(chain)});
  // -WWW serves files relative to the server's working directory, so the caller has to start it in
  // the folder whose files it wants served.
  argv.emplace_back("-WWW");
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace vellumark::test
