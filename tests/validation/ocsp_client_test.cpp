/*
 * Checks OcspClient against the openssl command line in both directions: openssl prints the
 * requests that the client builds, and the client parses the replies that openssl makes from them.
 * The fixtures issue a CA and a leaf and record the leaf's status, which the responder needs for
 * its answer. A test sets up a client, builds the request and hands openssl's reply to
 * ParseResponse; what the client was told to ask decides which replies it accepts.
 */
#include "validation/ocsp/ocsp_client.h"

#include <string>

#include "keys/der_keys.h"
#include "support/expect.h"
#include "support/revocation_pki.h"
#include "validation/errors.h"
#include "x509/certificate.h"

namespace vellumark::test {
namespace {

class OcspNonce : public testing::Test {
 protected:
  OcspNonce() {
    pki_.IssueCa("ca");
    pki_.Issue("leaf", {KeyKind::kP256, "ca"});
    // Without a recorded status the responder would call the leaf unknown, as it does "never" in a
    // later test, and the kGood checks would fail.
    pki_.SetStatus("ca", "leaf");
    EXPECT_OK(X509Codec::ParseCertificate(pki_.Der("ca"), ca_));
    EXPECT_OK(X509Codec::ParseCertificate(pki_.Der("leaf"), leaf_));
  }

  /// What openssl answers to our request with that nonce.
  std::string Reply(std::string_view nonce) {
    // The request comes from a client of its own, so a test can feed the reply to another client
    // that expects a different nonce, or none.
    OcspClient client(leaf_, ca_);
    client.SetNonce(nonce);
    ByteString request;
    EXPECT_OK(client.BuildRequest(request));
    return pki_.OcspReply("ca", request);
  }

  RevocationPki pki_;
  X509Certificate ca_;
  X509Certificate leaf_;
};

TEST_F(OcspNonce, IsSentAsTheResponderReadsIt) {
  OcspClient client(leaf_, ca_);
  // Sixteen octets with no zero among them, since a zero would end the literal early when it is
  // read as a C string.
  client.SetNonce("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10");
  ByteString request;
  ASSERT_OK(client.BuildRequest(request));
  pki_.Write("ours.der", request);
  const std::string text = pki_.Run("openssl ocsp -reqin ours.der -req_text -noverify");
  EXPECT_NE(text.find("OCSP Nonce"), std::string::npos) << text;
  // 04 10 is the DER header of an OCTET STRING of 16 octets: the nonce is wrapped in one inside
  // the extension, not put there bare.
  EXPECT_NE(text.find("04100102030405060708090A0B0C0D0E0F10"), std::string::npos) << text;
  // An empty nonce takes the extension out of the next request, even on a client that had one set.
  client.SetNonce("");
  ByteString without;
  ASSERT_OK(client.BuildRequest(without));
  pki_.Write("ours.der", without);
  EXPECT_EQ(pki_.Run("openssl ocsp -reqin ours.der -req_text -noverify").find("OCSP Nonce"),
            std::string::npos);
}

TEST_F(OcspNonce, AnAnswerMustRepeatIt) {
  const std::string nonce = "sixteen bytes!!!";
  const struct {
    std::string reply_to;  // the nonce of the request that openssl answered; empty for none
    bool accepted;
  } kCases[] = {{nonce, true}, {"", false}, {"sixteen bytes!!?", false}, {"sixteen", false}};
  // The refused rows are a reply without a nonce, one that differs in its last octet, and one that
  // holds just the first seven octets. Equality over the full length is needed; a matching prefix
  // is not enough.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply_to);
    const std::string reply = c.reply_to.empty()
                                  ? pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf"))
                                  : Reply(c.reply_to);
    OcspClient client(leaf_, ca_);
    client.SetNonce(nonce);
    const Status status = client.ParseResponse(reply, DateTime::Now());
    if (c.accepted) {
      ASSERT_OK(status) << client.error_text().view();
      EXPECT_EQ(client.answer().status, OcspCertStatus::kGood);
    } else {
      EXPECT_EQ(status, error::kOcspFailed);
      EXPECT_EQ(client.error_text(), "Invalid Nonce response");
    }
  }
  // A client that sent none does not look for one.
  OcspClient client(leaf_, ca_);
  // The reply does carry a nonce here, and it is accepted because this client has nothing to
  // compare it with.
  EXPECT_OK(client.ParseResponse(Reply(nonce), DateTime::Now()));
}

class OcspRequestForms : public OcspNonce {
 protected:
  /// What `openssl ocsp` prints of the request.
  std::string RequestText(const ByteString& request) {
    pki_.Write("ours.der", request);
    return pki_.Run("openssl ocsp -reqin ours.der -req_text -noverify");
  }
};

TEST_F(OcspRequestForms, AsksAboutSeveralCertificatesInOrder) {
  pki_.Issue("second", {KeyKind::kP256, "ca"});
  pki_.Issue("never", {KeyKind::kP256, "ca"});
  // Revokes "second" as of 5 January 2024. "never" gets no status at all, which makes the
  // responder answer unknown for it.
  pki_.SetStatus("ca", "second", "240105120000Z");
  X509Certificate second, never;
  ASSERT_OK(X509Codec::ParseCertificate(pki_.Der("second"), second));
  ASSERT_OK(X509Codec::ParseCertificate(pki_.Der("never"), never));
  OcspClient client(leaf_, ca_);
  // The leaf given to the constructor is subject 0, so these become 1 and 2, the same indexes that
  // answer() takes below.
  client.AddSubject(second);
  client.AddSubject(never);
  ByteString request;
  ASSERT_OK(client.BuildRequest(request));
  const std::string text = RequestText(request);
  size_t ids = 0;
  // Starting one past the last hit keeps the search from finding the same one again.
  for (size_t at = text.find("Certificate ID:"); at != std::string::npos;
       at = text.find("Certificate ID:", at + 1)) {
    ++ids;
  }
  EXPECT_EQ(ids, 3u) << text;
  ASSERT_OK(client.ParseResponse(pki_.OcspReply("ca", request), DateTime::Now()))
      << client.error_text().view();
  EXPECT_EQ(client.answer(0).status, OcspCertStatus::kGood);
  EXPECT_EQ(client.answer(1).status, OcspCertStatus::kRevoked);
  EXPECT_EQ(client.answer(1).revocation_reason, 1);
  EXPECT_EQ(client.answer(2).status, OcspCertStatus::kUnknown);

  // An answer about fewer certificates than were asked about answers nothing.
  OcspClient one(leaf_, ca_);
  ByteString single;
  ASSERT_OK(one.BuildRequest(single));
  // `client` still expects answers for its three subjects, so a genuine reply about the leaf alone
  // is refused as a whole, though the leaf is one of them.
  EXPECT_EQ(client.ParseResponse(pki_.OcspReply("ca", single), DateTime::Now()),
            error::kOcspFailed);
  EXPECT_EQ(client.error_text(), "Invalid response");
}

TEST_F(OcspRequestForms, NamesTheRequestorAsTheResponderReadsIt) {
  const struct {
    const char* name;
    const char* shown;  // as openssl prints the GeneralName
  } kCases[] = {
      {"  dns:client.example ", "DNS:client.example"},
      {"email:ops@client.example", "email:ops@client.example"},
      {"uri:https://client.example/", "URI:https://client.example/"},
      {"ip:192.0.2.7", "IP Address:192.0.2.7"},
      {"rid:1.2.3.4", "Registered ID:1.2.3.4"},
      {"dirname:CN=Client, O=Example", "DirName:CN = Client, O = Example"},
  };
  // The first row also shows that spaces around the name are trimmed. The prefix selects the kind
  // of GeneralName, which openssl then prints under its own label.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OcspClient client(leaf_, ca_);
    ASSERT_OK(client.SetRequestorName(c.name));
    ByteString request;
    ASSERT_OK(client.BuildRequest(request));
    const std::string text = RequestText(request);
    EXPECT_NE(text.find(std::string("Requestor Name: ") + c.shown), std::string::npos) << text;
    // The responder answers it as it answers any other.
    ASSERT_OK(client.ParseResponse(pki_.OcspReply("ca", request), DateTime::Now()));
  }
  OcspClient client(leaf_, ca_);
  // An address with three parts, an unknown prefix, and a known prefix in capitals: prefixes are
  // matched by exact case.
  for (const char* refused : {"ip:192.0.2", "host:client.example", "DNS:client.example"}) {
    EXPECT_EQ(client.SetRequestorName(refused), vellumark::error::kFailed) << refused;
  }
}

TEST_F(OcspRequestForms, SignsTheRequestWithTheSignersKey) {
  for (const KeyKind kind : {KeyKind::kRsa, KeyKind::kP256}) {
    const std::string name = kind == KeyKind::kRsa ? "rsa-client" : "ec-client";
    SCOPED_TRACE(name);
    pki_.Issue(name, {kind, "ca"});
    X509Certificate signer;
    AsymmetricKey key;
    ASSERT_OK(X509Codec::ParseCertificate(pki_.Der(name), signer));
    ASSERT_OK(CertKeyUtil::ReadPemKey(pki_.Read(name + ".key"), key));
    OcspClient client(leaf_, ca_);
    client.SetSigner(&signer, &key);
    ASSERT_OK(client.SetRequestorName("dns:client.example"));
    ByteString request;
    ASSERT_OK(client.BuildRequest(request));
    const std::string text = RequestText(request);
    // The digest follows the kind of key: SHA-1 with RSA, SHA-256 with P-256. The check with
    // openssl dgst below has to use the same one.
    EXPECT_NE(text.find(kind == KeyKind::kRsa ? "Signature Algorithm: sha1WithRSAEncryption"
                                              : "Signature Algorithm: ecdsa-with-SHA256"),
              std::string::npos)
        << text;
    // The requestor name is a DNS name, so the signer's CN can appear here only if its certificate
    // travels with the request.
    EXPECT_NE(text.find("CN=" + name), std::string::npos) << text;
    ASSERT_OK(client.ParseResponse(pki_.OcspReply("ca", request), DateTime::Now()));

    // openssl checks the signature over the TBSRequest, cut out where its own parser finds it.
    pki_.Write("signed.der", request);
    const std::string layout = pki_.Run("openssl asn1parse -inform DER -in signed.der");
    struct Element {
      size_t offset, header, length;
    };
    // The first line that holds `marker`, as "offset:d=N  hl=H l= L ...".
    const auto find = [&](const std::string& marker) {
      // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the text.
      const size_t line = layout.rfind('\n', layout.find(marker)) + 1;
      const size_t hl = layout.find("hl=", line) + 3;
      // stoul skips leading spaces and stops at the first character that is no digit, so no field
      // needs an end. "l=" is sought from behind "hl=", which would otherwise match itself. A line
      // "4:d=1  hl=3 l= 200" gives {4, 3, 200}.
      return Element{std::stoul(layout.substr(line)), std::stoul(layout.substr(hl)),
                     std::stoul(layout.substr(layout.find("l=", hl) + 2))};
    };
    // The first element at depth 1 is the TBSRequest, the first child of the outer sequence.
    const Element tbs = find("d=1");
    // The first BIT STRING is the signature. The signer's certificate has some too, but follows it
    // in the encoding.
    const Element bits = find("BIT STRING");
    const std::string bytes(request.view());
    // The signature covers the element's tag and length as well as its content, so the header is
    // kept: with {4, 3, 200} this cuts 203 octets from offset 4.
    pki_.Write("tbs.der", bytes.substr(tbs.offset, tbs.header + tbs.length));
    // Without the unused-bits octet.
    pki_.Write("signature.bin", bytes.substr(bits.offset + bits.header + 1, bits.length - 1));
    pki_.Run("openssl x509 -pubkey -noout -in " + name + ".pem > signer.pub");
    const std::string digest = kind == KeyKind::kRsa ? "-sha1" : "-sha256";
    EXPECT_NE(
        pki_.Run("openssl dgst " + digest + " -verify signer.pub -signature signature.bin tbs.der")
            .find("Verified OK"),
        std::string::npos);
  }
}

}  // namespace
}  // namespace vellumark::test
