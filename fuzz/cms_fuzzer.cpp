/*
 * Parses the input as a CMS message and takes one of two paths: enveloped data is decrypted with
 * the fixed identity, while other messages have their certificates, revocation data and timestamps
 * read before being encoded and verified. Statuses past parsing do not fail the run.
 */
#include "cms/cms_engine.h"
#include "identity.h"

namespace vellumark {

static void ReadToken(std::string_view der, const CmsEngine& stamped) {
  TimestampToken token;
  if (!token.Parse(der).ok()) return;
  DateTime time;
  bool matches = false;
  (void)token.GetGenTime(time);
  (void)stamped.CheckTimestampImprint(token, matches);
}

void Fuzz(std::string_view input) {
  CmsEngine engine;
  ByteString out;
  if (!engine.Parse(input).ok()) return;
  if (engine.IsEnvelopedData()) {
    (void)engine.ReadRecipients(input);
    (void)engine.Decrypt(Identity(), input, out);
    return;
  }

  ObjectArray<Certificate> certificates;
  (void)engine.CollectAllCertificates(certificates);
  const Certificate* signer = nullptr;
  bool matched = false;
  if (engine.GetSignerCertificate(signer).ok() && signer) {
    (void)engine.CheckSigningCertificate(*signer, matched);
  }
  RevocationInfoArchive archive;
  (void)engine.ReadSignedDataRevocationInfo(archive);
  (void)engine.ReadArchival(archive);
  (void)engine.ReadRevocationValues(archive);

  // A timestamp token is itself a CMS message, so the whole input is tried as one too.
  ReadToken(input, engine);
  for (const auto& token : engine.GetSignatureTimestampTokens()) ReadToken(token, engine);
  (void)engine.Encode(out);
  (void)engine.Verify("content", input, CmsInput::kContent);
}

}  // namespace vellumark
