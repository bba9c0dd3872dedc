/*
 * Keeps an openssl index file for each authority and makes CRLs and OCSP messages from it.
 * SetStatus edits the index, and Crl and OcspReply read it, so a status must be set before the
 * call that should show it. OcspReply and OcspRequest both write request.der, each replacing what
 * was there.
 */
#include "support/revocation_pki.h"

namespace vellumark::test {

void RevocationPki::SetStatus(const std::string& ca, const std::string& name,
                              const std::string& revoked_at) const {
  std::string serial = Run("openssl x509 -noout -serial -in " + name + ".pem | cut -d= -f2");
  // Drops the newline that ends the command's output.
  serial.pop_back();
  // Removing the old line keeps one entry a serial. The tabs make it match whole: "0A" does not
  // hit "1C0A". Try is used because grep fails when it selects no line.
  const std::string others = Try("grep -v '\t" + serial + "\t' " + ca + ".index").out;
  const std::string state = revoked_at.empty()
                                ? "V\t491231000000Z\t"
                                : "R\t491231000000Z\t" + revoked_at + ",keyCompromise";
  Write(ca + ".index", others + state + "\t" + serial + "\tunknown\t/CN=" + serial + "\n");
}

std::string RevocationPki::Crl(const std::string& ca, const std::string& options,
                               const std::string& extensions, bool numbered) const {
  Write("ca.cnf", "[ca]\ndefault_ca=authority\n[authority]\ndatabase=" + ca +
                      ".index\ndefault_md=default\ndefault_crl_days=30\ncrl_extensions=crl\n" +
                      (numbered ? "crlnumber=" + ca + ".crlnumber\n" : "") +
                      "[crl]\nauthorityKeyIdentifier=keyid\n" + extensions);
  // The number file starts at 01 only when absent, so later CRLs count on from it.
  return Run("touch " + ca + ".index && (test -f " + ca + ".crlnumber || echo 01 > " + ca +
             ".crlnumber) && openssl ca -gencrl -config ca.cnf -cert " + ca + ".pem -keyfile " +
             ca + ".key -out " + ca + ".crl " + options + " && openssl crl -outform DER -in " + ca +
             ".crl");
}

std::string RevocationPki::OcspReply(const std::string& ca, std::string_view request,
                                     const std::string& signer, const std::string& options) const {
  const std::string& responder = signer.empty() ? ca : signer;
  Write("request.der", request);
  Run("touch " + ca + ".index && openssl ocsp -reqin request.der -respout reply.der -index " + ca +
      ".index -CA " + ca + ".pem -rsigner " + responder + ".pem -rkey " + responder + ".key " +
      options);
  return Read("reply.der");
}

std::string RevocationPki::OcspRequest(const std::string& ca, const std::string& name,
                                       const std::string& options) const {
  // openssl needs the issuer before the certificate, and applies a digest option to the
  // certificates after it.
  Run("openssl ocsp -no_nonce -reqout request.der -issuer " + ca + ".pem " + options + " -cert " +
      name + ".pem");
  return Read("request.der");
}

}  // namespace vellumark::test
