#pragma once

#include <time.h>

#include <string_view>

namespace vellumark::test {

// Fifty CAs of the leaf's issuer's name whose keys are the costliest that a verifier takes: a
// modulus of 16,384 bits and an exponent of 256. Nobody needs their private keys, so the moduli
// are random odd numbers. The script reads the name of the CA that signs them all, and writes
// candidates.pem.
inline constexpr std::string_view kCostlyCandidates = R"(
import datetime, secrets
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
issuer = input().strip()
root = x509.load_pem_x509_certificate(open(issuer + ".pem", "rb").read())
root_key = serialization.load_pem_private_key(open(issuer + ".key", "rb").read(), None)
now = datetime.datetime.now(datetime.timezone.utc)
out = open("candidates.pem", "wb")
for i in range(50):
    n = secrets.randbits(16384) | (1 << 16383) | 1
    e = secrets.randbits(256) | (1 << 255) | 1
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "costly")]))
            .issuer_name(root.subject).public_key(rsa.RSAPublicNumbers(e, n).public_key())
            .serial_number(1000 + i).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(root_key, hashes.SHA256()))
    out.write(cert.public_bytes(serialization.Encoding.PEM))
)";

/// The CPU time of the process so far.
inline double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace vellumark::test
