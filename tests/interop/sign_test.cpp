/*
 * Signs PDF documents through the component's interface and lets other programs judge the result:
 * qpdf checks the file, pdfsig and openssl check the signature, and the component's own verifier
 * has to agree. A test issues its keys and certificates into a directory, gives a signer its
 * settings and input, and passes the output to ExpectValid or to commands that find it there by
 * name. Refusals are checked by error code, by message and in places by an output that stays
 * empty. Form, edit and verify components join in where a change after signing has to respect the
 * signature.
 */
#include <poll.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "interop/host.h"
#include "support/soft_token.h"
#include "support/web_peers.h"

namespace vellumark::test {
namespace {

using Verdicts = std::vector<bool>;
using Results = std::vector<int>;

// The constructor issues alice, so a test can name that signer at once; other signers are issued
// by the tests that need them. Files written through pki_ are found under their bare names by the
// commands that it runs.
class Sign : public testing::Test {
 protected:
  Sign() { pki_.Issue("alice", {.key = KeyKind::kP256}); }

  /// By qpdf, by pdfsig and by ourselves.
  void ExpectValid(const std::string& document, size_t count = 1) {
    // The file stays behind under this name, and several tests go on to read signed.pdf with
    // pdfsig, pdftotext or pdfdetach after ExpectValid has returned. A second call overwrites it.
    pki_.Write("signed.pdf", document);
    EXPECT_EQ(pki_.Try("qpdf --check signed.pdf").exit_code, 0);
    // The parentheses matter: Verdicts(2, true) is two entries of true, one for each signature
    // expected, while braces would list the two values themselves. A signature too many or too few
    // therefore fails the comparison as well as an invalid one.
    EXPECT_EQ(AskPdfsig(pki_, "signed.pdf"), Verdicts(count, true));
    EXPECT_EQ(Verifier().Results(document), Results(count, svrValid));
  }

  Pki pki_;
};

// The web peer's time-stamp authority, and a signer that asks it for a time-stamp.
class SignWithTimestamp : public Sign {
 protected:
  // The peer starts with only the directory and the name of the authority. The certificate and the
  // configuration it works from are written afterwards, so both have to be in place before a test
  // sends the first request.
  void SetUp() override {
    std::string why;
    if (!StartWebPeer(web_, pki_.path(), {"FILES_DIR=" + pki_.path(), "TSA_NAME=tsa"}, why)) {
      PEER_MISSING(why);
    }
    pki_.Issue("tsa", {.key = KeyKind::kP256, .extensions = kTsaExtensions});
    pki_.WriteTsaConfig();
  }

  // Takes a component that the caller has already prepared, so that the same signing runs with and
  // without a host that waits. The signer gets its key and certificate as one PEM text, the key
  // first.
  void SignAndCheck(Component& signer) {
    signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
    signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPEMKeyBlob,
                           pki_.Read("alice.key") + pki_.Read("alice.pem"));
    signer.Set(VM_SIGN_TIMESTAMP_SERVER,
               "http://127.0.0.1:" + std::to_string(web_.port()) + "/tsa");
    signer.Set(VM_SIGN_INPUT_DATA, ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"));
    ASSERT_EQ(signer.Do(VM_SIGN_DO_SIGN), 0) << signer.error();
    EXPECT_EQ(pki_.Read("tsa.serial"), "02\n");  // the authority issued one token
    ExpectValid(signer.Bytes(VM_SIGN_OUTPUT_DATA));
  }

  // Being a member of the derived class, it is destroyed before pki_, whose directory it serves.
  PeerProcess web_;
};

// A host that serves the waiting through its callback, as a run-loop binding does: one poll()
// over the sockets that it watches, and a ready one goes back to the component as method 2002.
TEST_F(SignWithTimestamp, WaitsForTheAuthorityInTheHostsRunLoop) {
  struct Watch {
    int fd = -1;
    int mask = 0;
  };
  // Declared outside the component's scope because the callback still uses the list while the
  // component is being destroyed. The watches are held by pointer since the component keeps their
  // addresses, which have to stay the same when the vector grows or loses an entry.
  std::vector<std::unique_ptr<Watch>> watches;
  int runs = 0;
  int ready = 0;
  {
    Component signer(kPdfSign);
    signer.on_event = [&](int event, void** argv, int* /*lengths*/) {
      if (event == VM_SERVICE_WATCH_SOCKET) {
        auto* watch = static_cast<Watch*>(argv[2]);
        // A null argv[2] announces a new watch. The address written back is what the component
        // hands in later, as argv[2] to change the socket or the mask and as argv[0] to stop
        // watching, so a change updates the entry instead of adding a second one for it.
        if (!watch) {
          watch = watches.emplace_back(std::make_unique<Watch>()).get();
          argv[2] = watch;
        }
        watch->fd = VELLUMARK_AS_INT(argv[0]);
        watch->mask = VELLUMARK_AS_INT(argv[1]);
      } else if (event == VM_SERVICE_STOP_WATCHING) {
        std::erase_if(watches, [&](const auto& watch) { return watch.get() == argv[0]; });
      } else if (event == VM_SERVICE_RUN_ONCE) {
        ++runs;
        std::vector<pollfd> fds;
        for (const auto& watch : watches) {
          // Translates the component's mask into poll's flags: a mask of 1 asks for POLLIN, 2 for
          // POLLOUT and 3 for both. Errors and hang-ups need no flag, as poll reports them
          // unasked.
          const short events = static_cast<short>(((watch->mask & (1 | 8)) ? POLLIN : 0) |
                                                  ((watch->mask & (2 | 16)) ? POLLOUT : 0));
          fds.push_back({watch->fd, events, 0});
        }
        // A time-out gives 0 and an error -1, and in both cases no socket is passed on and the
        // component gets control back.
        if (poll(fds.data(), fds.size(), VELLUMARK_AS_INT(argv[0])) <= 0) return 0;
        // Walks the copy made for poll and not the watches themselves: the call below goes back
        // into the component, which may start or stop watches through this same callback before it
        // returns, and that would invalidate an iterator over the list.
        for (const pollfd& fd : fds) {
          if (!fd.revents) continue;
          ++ready;
          void* slot[1] = {VELLUMARK_INT(fd.fd)};
          kPdfSign.invoke(signer.handle, VM_HOST_SOCKET_READY, 1, slot, nullptr, nullptr);
        }
      }
      return 0;
    };
    ASSERT_EQ(signer.Do(VM_HOST_OFFER_WATCHING), 0);
    SignAndCheck(signer);
    // A valid signature alone would not show who did the waiting. These counts do: the component
    // asked the host to wait, and at least one socket came back to it as ready.
    EXPECT_GT(runs, 0);
    EXPECT_GT(ready, 0);
  }
  // Every watch has ended, at the latest when the component went.
  EXPECT_TRUE(watches.empty());
}

// Without a callback no host can wait for a socket, so an offer to wait changes nothing: the
// time-stamp is fetched as without the offer, rather than the wait turning in a loop that never
// waits until the time-out.
TEST_F(SignWithTimestamp, IgnoresAnOfferToWaitWithoutACallback) {
  Component signer(kPdfSign, /*callback=*/false);
  ASSERT_EQ(signer.Do(VM_HOST_OFFER_WATCHING), 0);
  SignAndCheck(signer);
}

TEST(SignSettings, TheTimestampDigestIsTheSignaturesUntilSetItself) {
  Component signer(kPdfSign);
  // Config reads a setting when given its bare name and writes it when given name=value. Here the
  // read is repeated after each change, because the answer can change without the setting being
  // written.
  const auto timestamp_digest = [&] { return signer.Config("TimestampHashAlgorithm"); };
  EXPECT_EQ(timestamp_digest(), "SHA256");
  signer.Set(VM_SIGN_HASH_ALGORITHM, "SHA384");
  EXPECT_EQ(timestamp_digest(), "SHA384");
  signer.Config("TimestampHashAlgorithm=SHA512");
  // The explicit SHA512 has to survive this change of the signature's digest. Only the empty value
  // below gives it up, and then the answer is SHA256, the digest set here, and not the SHA384 from
  // before.
  signer.Set(VM_SIGN_HASH_ALGORITHM, "SHA256");
  EXPECT_EQ(timestamp_digest(), "SHA512");
  signer.Config("TimestampHashAlgorithm=");
  EXPECT_EQ(timestamp_digest(), "SHA256");
}

TEST(SignSettings, TheTrustedListCacheGoesOutAndComesBackAsText) {
  Component signer(kPdfSign);
  const std::string cache = "http://lists.test/eu.xml\naGVsbG8=\n";  // "hello" in base64
  signer.Config("TrustedListDataCache=" + cache);
  // The text is read back from a new component of another kind, so the cache belongs to the
  // process and not to the signer that filled it. That is also why the test empties it at the end:
  // what stays in it would reach later components.
  EXPECT_EQ(Component(kPdfVerify).Config("TrustedListDataCache"), cache);

  // The line after the address has to be base64, and an asterisk is not. The call goes through Do
  // so that the error code can be compared.
  EXPECT_EQ(signer.Do(VM_SIGN_DO_CONFIG, {"TrustedListDataCache=http://lists.test/eu.xml\n*"}),
            834);
  EXPECT_TRUE(signer.error().starts_with("Cannot parse Trusted List data. ")) << signer.error();
  signer.Config("TrustedListDataCache=");
  EXPECT_EQ(signer.Config("TrustedListDataCache"), "");
}

TEST_F(Sign, MakesEachFormWithEachKindOfKey) {
  pki_.Issue("rsa");
  pki_.Issue("p521", {.key = KeyKind::kP521});
  // One row is one signing. An empty setting is not sent, sub_filter has to occur in the PDF
  // itself, and algorithm in the text that openssl prints for the CMS structure.
  const struct {
    const char* signer;
    int type;
    const char* hash;
    const char* setting;
    const char* sub_filter;
    const char* algorithm;
  } kCases[] = {
      {"rsa", stLegacy, "SHA256", "", "/adbe.pkcs7.detached", "(2.16.840.1.101.3.4.2.1)"},
      {"rsa", stLegacy, "SHA1", "DetachedPDFSignature=false", "/adbe.pkcs7.sha1", "sha1"},
      {"rsa", stAdvanced, "SHA512", "DetachedPDFSignature=false", "/ETSI.CAdES.detached",
       "signingCertificateV2"},
      {"rsa", stAdvanced, "SHA256", "UsePSS=true", "/ETSI.CAdES.detached", "rsassaPss"},
      {"alice", stLegacy, "SHA384", "", "/adbe.pkcs7.detached", "sha384"},
      {"p521", stAdvanced, "SHA512", "", "/ETSI.CAdES.detached", "sha512"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.sub_filter + " " + c.setting);
    Signer signer(pki_, c.signer);
    signer.Set(VM_SIGN_SIGNATURE_TYPE, c.type);
    signer.Set(VM_SIGN_HASH_ALGORITHM, c.hash);
    if (*c.setting) signer.Config(c.setting);
    const std::string document = signer.Sign(Sample());
    EXPECT_NE(document.find(c.sub_filter), std::string::npos);
    EXPECT_EQ(Verifier().Results(document), Results{svrValid});

    const LastSignature signature(document);
    // The last signature has to reach the end of the file, so that no byte after it is left
    // unsigned.
    EXPECT_EQ(signature.end, document.size());
    pki_.Write("cms.der", signature.contents);
    pki_.Write("data", signature.signed_bytes);
    // The option -noverify leaves out only the check of the signer's certificate chain. The
    // signature itself is still verified against the content.
    const std::string verify = "openssl cms -verify -binary -noverify -inform DER -in cms.der";
    // In this form the CMS structure carries its content, which is the SHA-1 digest of the signed
    // bytes, so what openssl extracts is compared with a digest computed apart from it. The other
    // forms are detached, and the signed bytes have to be supplied with -content.
    if (std::string_view(c.sub_filter).ends_with("sha1")) {
      EXPECT_EQ(pki_.Run(verify), pki_.Run("openssl dgst -sha1 -binary data"));
    } else {
      pki_.Run(verify + " -content data");
    }
    EXPECT_NE(pki_.Run("openssl cms -cmsout -print -inform DER -in cms.der").find(c.algorithm),
              std::string::npos);
  }
}

// RFC 5280 section 4.1.2.6 lets a certificate leave its subject empty and name it in a critical
// subjectAltName alone. "*" takes such a certificate from a PFX, not its CA that follows it with
// a subject, and the signature is its own for openssl, qpdf and ourselves. (pdfsig is no judge
// here: some of its versions abort on a signer without a subject.)
TEST_F(Sign, SignsWithAPfxWhoseCertificateHasAnEmptySubject) {
  pki_.IssueCa("ca");
  pki_.Issue("nobody", {.key = KeyKind::kP256,
                        .issuer = "ca",
                        .extensions = kSignerExtensions +
                                      "subjectAltName=critical,email:nobody@example.com\n",
                        .subject = "/"});
  // Guards the premise: if openssl had put a name into the certificate, the rest would pass
  // without testing an empty subject.
  ASSERT_EQ(pki_.Run("openssl x509 -in nobody.pem -noout -subject"), "subject=\n");
  Component signer(kPdfSign);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPFXBlob,
                         pki_.Pfx("nobody", "n", "-certfile ca.pem"), "n");
  signer.Set(VM_SIGN_INPUT_DATA, ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"));
  ASSERT_EQ(signer.Do(VM_SIGN_DO_SIGN), 0) << signer.error();
  const std::string signed_file = signer.Bytes(VM_SIGN_OUTPUT_DATA);
  pki_.Write("signed.pdf", signed_file);
  EXPECT_EQ(pki_.Try("qpdf --check signed.pdf").exit_code, 0);
  const LastSignature signature(signed_file);
  EXPECT_EQ(signature.end, signed_file.size());
  pki_.Write("cms.der", signature.contents);
  pki_.Write("data", signature.signed_bytes);
  // The signature verifies over the signed bytes, and its signer is the certificate without a
  // subject.
  std::string signers = pki_.Run(
      "openssl cms -verify -binary -noverify -inform DER -in cms.der -content data -signer "
      "signer.pem -out /dev/null 2>/dev/null && cat signer.pem");
  // When verifying, -signer names a file that openssl writes the signer's certificate to. The &&
  // prints it only after a successful verification, so a failure leaves nothing that could equal
  // nobody.pem. Carriage returns are dropped to compare the text alone.
  std::erase(signers, '\r');
  EXPECT_EQ(signers, pki_.Read("nobody.pem"));
  EXPECT_EQ(Verifier().Results(signed_file), Results{svrValid});

  Verifier verifier;
  ASSERT_EQ(verifier.Verify(signed_file), 0) << verifier.error();
  // Property numbers add up: the base of the certificate list plus the field within a certificate.
  // The index comes from the signature, so this reads the certificate that the verifier took for
  // the signer, not simply the first in the document.
  std::string pem = verifier.Bytes(VM_VERIFY_DOCUMENT_CERT + VM_CERT_ENCODED,
                                   verifier.Field(VM_SIGNATURE_SIGNER_CERT_INDEX));
  std::erase(pem, '\r');
  EXPECT_EQ(pem, pki_.Read("nobody.pem"));
}

// A root's Count is only a claim: the pages are the leaves of the tree.
TEST_F(Sign, CountsThePagesThatTheTreeHolds) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  // The tree text goes into object 2, object 3 is a page in all cases, and the entries of more are
  // numbered from 4. In the third case the root holds page 3 and node 4, and the node holds pages
  // 5 and 6: three leaves, though the two Counts claim 2 and 7.
  const struct {
    const char* tree;
    std::vector<std::string> more;
    int pages;
  } kCases[] = {
      {"/Kids [3 0 R 4 0 R] /Count 5", {page}, 2},
      {"/Kids [3 0 R 4 0 R 5 0 R] /Count 1", {page, page}, 3},
      // A node between, whose Count is also wrong, and a root without one.
      {"/Kids [3 0 R 4 0 R] /Count 2",
       {"<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 7 >>", page, page},
       3},
      {"/Kids [3 0 R 4 0 R]", {page}, 2},
      {"/Kids [3 0 R] /Count 0", {}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tree);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        std::string("<< /Type /Pages ") + c.tree + " >>", page};
    objects.insert(objects.end(), c.more.begin(), c.more.end());
    const std::string document = PdfOfObjects(objects);

    // Has to be called before the document is opened, since it installs the callback that catches
    // the event. The number is shared between the callback and the caller because the callback
    // outlives this function, and it starts at -1 so that an event that never comes cannot pass
    // for a count.
    const auto told = [](Component& component, int event) {
      auto pages = std::make_shared<int>(-1);
      component.on_event = [pages, event](int number, void** argv, int*) {
        if (number == event) *pages = VELLUMARK_AS_INT(argv[0]);
        return 0;
      };
      return pages;
    };
    Signer signer(pki_, "alice");
    const auto signed_pages = told(signer, VM_EVENT_DOCUMENT_INFO);
    const std::string signed_document = signer.Sign(document);
    EXPECT_EQ(*signed_pages, c.pages);

    Verifier verifier;
    const auto verified_pages = told(verifier, VM_EVENT_DOCUMENT_INFO);
    EXPECT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
    EXPECT_EQ(*verified_pages, c.pages);

    // The editor gets the unsigned document, so its count does not depend on what signing wrote.
    Component editor(kPdfEdit);
    const auto edited_pages = told(editor, VM_EDIT_EVENT_DOCUMENT_INFO);
    editor.Set(VM_EDIT_INPUT_DATA, document);
    ASSERT_DONE(editor, VM_EDIT_DO_OPEN);
    EXPECT_EQ(*edited_pages, c.pages);
  }
}

// Nothing listens on port 1 of the loopback: a connection there is refused at once.
constexpr char kNoAuthority[] = "http://127.0.0.1:1/tsa";

TEST_F(Sign, ASignatureTimeStampThatCannotBeHadFailsWithTheDownloadsCode) {
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_SIGNATURE_TYPE, stAdvanced);
  signer.Set(VM_SIGN_SIGNATURE_PROFILE, pfBaselineT);
  signer.Set(VM_SIGN_TIMESTAMP_SERVER, kNoAuthority);
  signer.Set(VM_SIGN_INPUT_DATA, Sample());
  EXPECT_EQ(signer.Do(VM_SIGN_DO_SIGN), 802);
  EXPECT_TRUE(signer.error().starts_with("Failed to download from \"http://127.0.0.1:1/tsa\""))
      << signer.error();
  // A signature without its time-stamp is not handed out: the signing fails as a whole and leaves
  // no output.
  EXPECT_EQ(signer.Bytes(VM_SIGN_OUTPUT_DATA), "");

  // A document time-stamp has a code of its own.
  EXPECT_EQ(signer.Do(VM_SIGN_DO_ADD_TIMESTAMP), 862);
  EXPECT_TRUE(signer.error().starts_with("Cannot create timestamp. ")) << signer.error();

  // A text property is cleared with the empty text.
  signer.Set(VM_SIGN_TIMESTAMP_SERVER, "");
  EXPECT_EQ(signer.Text(VM_SIGN_TIMESTAMP_SERVER), "");
}

// A document certified by another signer, with the DocMDP permission P given, and a signature
// value that the refusal need not look at.
std::string CertifiedDocument(int permission) {
  const std::string reference =
      "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
      "/TransformParams /P " +
      std::to_string(permission) + " /V /1.2 >> >>]";
  // Objects are numbered from 1 in the order of the list. Object 5, the signature, is therefore
  // both the value of the field in object 4 and the target of /Perms /DocMDP, which is what makes
  // it a certification.
  return PdfOfObjects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> "
      "/Perms << /DocMDP 5 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
      "<< /FT /Sig /T (Author) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 "
      "30] /Contents <" +
          std::string(64, '0') + "> " + reference + " >>",
  });
}

// ISO 32000-2, 12.8.2.2.2: with P 1 no change is allowed but validation data and document
// time-stamps, so a new signature or an empty field would void the certification.
TEST_F(Sign, RefusesToChangeADocumentCertifiedWithoutChanges) {
  for (const int type : {stLegacy, stAdvanced, stEmptyField}) {
    SCOPED_TRACE(type);
    Signer signer(pki_, "alice");
    signer.Set(VM_SIGN_SIGNATURE_TYPE, type);
    signer.Set(VM_SIGN_INPUT_DATA, CertifiedDocument(1));
    EXPECT_EQ(signer.Do(VM_SIGN_DO_SIGN), 867);
    EXPECT_EQ(signer.error(),
              "The document is certified with no changes allowed: a change would break the "
              "certification.");
    EXPECT_EQ(signer.Bytes(VM_SIGN_OUTPUT_DATA), "");

    // P 2 allows form filling and signing.
    signer.Set(VM_SIGN_INPUT_DATA, CertifiedDocument(2));
    // Uses the signer that has just been refused: with another input and nothing else changed it
    // works again, so the refusal came from the document and left nothing behind in the component.
    ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
    EXPECT_NE(signer.Bytes(VM_SIGN_OUTPUT_DATA), "");
  }
  // Nor may a form be filled or changed.
  for (const int permission : {1, 2}) {
    SCOPED_TRACE(permission);
    Component form(kPdfForm);
    form.Set(VM_FORM_INPUT_DATA, CertifiedDocument(permission));
    ASSERT_DONE(form, VM_FORM_DO_OPEN);
    ASSERT_DONE(form, VM_FORM_DO_ADD_TEXT_BOX, {"name", "Ada", 0});
    // Adding the text box succeeds under both permissions, because the change is so far only in
    // memory. The refusal comes when the document is to be saved.
    EXPECT_EQ(form.Do(VM_FORM_DO_CLOSE), permission == 1 ? 867 : 0) << form.error();
  }
  // A document time-stamp is not refused: it fails only for want of an authority.
  Signer stamper(pki_, "alice");
  stamper.Set(VM_SIGN_TIMESTAMP_SERVER, kNoAuthority);
  stamper.Set(VM_SIGN_INPUT_DATA, CertifiedDocument(1));
  EXPECT_EQ(stamper.Do(VM_SIGN_DO_ADD_TIMESTAMP), 862) << stamper.error();
}

// A form of two text fields, a and b, an empty signature field Approval with the Lock given, and
// an empty signature field Witness.
std::string LockedForm(std::string_view lock) {
  // The field list gives the order that the form tests count in: a is 0, b is 1, Approval is 2 and
  // Witness is 3. Object 7 is the lock and no field, which is why Witness is object 8.
  return PdfOfObjects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 8 0 R] /SigFlags 1 "
      ">> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R 8 0 R] >>",
      "<< /FT /Tx /T (a) /V (one) /Subtype /Widget /Rect [10 10 100 30] /P 3 0 R >>",
      "<< /FT /Tx /T (b) /V (two) /Subtype /Widget /Rect [10 50 100 70] /P 3 0 R >>",
      "<< /FT /Sig /T (Approval) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /Lock 7 0 R >>",
      "<< /Type /SigFieldLock " + std::string(lock) + " >>",
      "<< /FT /Sig /T (Witness) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>",
  });
}

// ISO 32000-2, 12.8.2.4: once the field is signed, its lock keeps the fields it names as they
// were, neither filled nor removed nor flattened into the page; the same change of another field
// leaves the signature valid to pdfsig.
TEST_F(Sign, RefusesToFillAFieldThatASignatureLocks) {
  // The lock text completes the dictionary in LockedForm. Of the text fields, locked names one
  // that has to refuse a change and free one that has to accept it, with null where there is none.
  // Excluding a locks b and frees a; with /P 1 even b is refused, although the lock names only a.
  struct Case {
    const char* lock;
    const char* locked;
    const char* free;
  };
  for (const Case& c :
       {Case{"/Action /Include /Fields [(a)]", "a", "b"},
        Case{"/Action /Exclude /Fields [(a)]", "b", "a"}, Case{"/Action /All", "a", nullptr},
        Case{"/Action /Include /Fields [(a)] /P 1", "b", nullptr}, Case{"", nullptr, "b"}}) {
    SCOPED_TRACE(c.lock);
    Signer signer(pki_, "alice");
    // The index counts only signature fields that are still empty. Here 0 is Approval, and once
    // that is signed, the same 0 further down means Witness.
    signer.Set(VM_SIGN_SIGNATURE_FIELD, 0);
    const std::string signed_form = signer.Sign(LockedForm(c.lock));
    ExpectValid(signed_form);
    const bool frozen = std::string_view(c.lock).ends_with("/P 1");
    const auto refusal = [frozen](std::string_view name) -> std::string {
      if (frozen) return "The signature Approval allows no changes: a change would break it.";
      return "The field " + std::string(name) +
             " is locked by the signature Approval: a change would break that signature.";
    };
    for (const char* name : {c.locked, c.free}) {
      if (!name) continue;
      for (const std::string_view change : {"fill", "remove", "remove by name"}) {
        SCOPED_TRACE(std::string(change) + " " + name);
        Component form(kPdfForm);
        form.Set(VM_FORM_INPUT_DATA, signed_form);
        ASSERT_DONE(form, VM_FORM_DO_OPEN);
        int status = 0;
        if (change == "fill") {
          // The letter gives the field's index: a becomes 0 and b becomes 1. Setting a value
          // returns no status here, so for a fill the status stays 0 until the form is closed.
          form.Set(VM_FORM_FIELD_VALUE, "changed", name[0] - 'a');
        } else if (change == "remove") {
          status = form.Do(VM_FORM_DO_REMOVE_FIELD, {name[0] - 'a'});
        } else {
          status = form.Do(VM_FORM_DO_REMOVE_FIELD_BY_NAME, {name});
        }
        // Compares pointers, not text. That is enough because name is a copy of c.locked or
        // c.free, and null has been skipped above.
        if (name == c.free) {
          ASSERT_EQ(status, 0) << form.error();
          ASSERT_DONE(form, VM_FORM_DO_CLOSE);
          ExpectValid(form.Bytes(VM_FORM_OUTPUT_DATA));
          continue;
        }
        // A removal is refused as it is asked for, and the field stays; a fill when it is saved.
        if (change == "fill") {
          status = form.Do(VM_FORM_DO_CLOSE);
        } else {
          // All four fields are still there: a, b, Approval and Witness.
          EXPECT_EQ(form.Int(VM_FORM_FIELD_COUNT), 4);
        }
        EXPECT_EQ(status, 867);
        EXPECT_EQ(form.error(), refusal(name));
        EXPECT_EQ(form.Bytes(VM_FORM_OUTPUT_DATA), "");
      }
    }
    // Flattening takes every field but the signatures into the page: refused under any lock of
    // those, before a field goes.
    Component flat(kPdfForm);
    flat.Set(VM_FORM_INPUT_DATA, signed_form);
    ASSERT_DONE(flat, VM_FORM_DO_OPEN);
    if (c.locked) {
      EXPECT_EQ(flat.Do(VM_FORM_DO_FLATTEN), 867);
      EXPECT_EQ(flat.error(), refusal(c.locked));
      EXPECT_EQ(flat.Int(VM_FORM_FIELD_COUNT), 4);
    } else {
      ASSERT_DONE(flat, VM_FORM_DO_FLATTEN);
      ASSERT_DONE(flat, VM_FORM_DO_CLOSE);
      const std::string flattened = flat.Bytes(VM_FORM_OUTPUT_DATA);
      // The flattened form is appended behind the signed bytes, which stay as they were. A
      // rewritten file would break the signature.
      EXPECT_TRUE(flattened.starts_with(signed_form));
      pki_.Write("flattened.pdf", flattened);
      EXPECT_EQ(pki_.Try("qpdf --check flattened.pdf").exit_code, 0);
      // The signature field stays a field through the flatten, and its signature stays valid.
      ExpectValid(flattened);
    }
    // P 1 allows no later signature either; a signature in a locked empty field changes it.
    Signer second(pki_, "alice");
    second.Set(VM_SIGN_INPUT_DATA, signed_form);
    // Without a chosen field the signer adds a new one, which no lock in the table names. Only /P
    // 1 stands in the way.
    EXPECT_EQ(second.Do(VM_SIGN_DO_SIGN), frozen ? 867 : 0) << second.error();
    Signer witness(pki_, "alice");
    witness.Set(VM_SIGN_SIGNATURE_FIELD, 0);
    witness.Set(VM_SIGN_INPUT_DATA, signed_form);
    // Works out from the table whether the lock covers Witness. Including only a does not, and
    // neither does the empty lock. Excluding a covers every other field, seen here by b being
    // locked, and /All is the case with a locked field and no free one.
    const bool witness_locked =
        frozen || (c.locked && (std::string_view(c.locked) == "b" || !c.free));
    EXPECT_EQ(witness.Do(VM_SIGN_DO_SIGN), witness_locked ? 867 : 0) << witness.error();
    if (witness_locked && !frozen) {
      EXPECT_EQ(witness.error(), refusal("Witness"));
    }
  }
}

// Removing a page in PDFEdit takes its widgets, and a field left without one, out of the form:
// a change of those fields, refused where a signature's lock keeps them, before any page goes.
TEST_F(Sign, RefusesToRemoveThePageOfAFieldThatASignatureLocks) {
  // The pages are objects 3, 4 and 5, with indexes 0, 1 and 2. They hold Approval, the locked
  // field a and the free field b in that order, so index 1 is the page that has to stay.
  const std::string form = PdfOfObjects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R] /SigFlags 1 >> "
      ">>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [7 0 R] >>",
      "<< /FT /Tx /T (a) /V (one) /Subtype /Widget /Rect [10 10 100 30] /P 4 0 R >>",
      "<< /FT /Tx /T (b) /V (two) /Subtype /Widget /Rect [10 50 100 70] /P 5 0 R >>",
      "<< /FT /Sig /T (Approval) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /Lock 9 0 R >>",
      "<< /Type /SigFieldLock /Action /Include /Fields [(a)] >>",
  });
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_SIGNATURE_FIELD, 0);
  const std::string signed_form = signer.Sign(form);
  ExpectValid(signed_form);
  Component editor(kPdfEdit);
  editor.Set(VM_EDIT_INPUT_DATA, signed_form);
  ASSERT_DONE(editor, VM_EDIT_DO_OPEN);
  EXPECT_EQ(editor.Do(VM_EDIT_DO_REMOVE_PAGE, {1}), 867);
  EXPECT_EQ(
      editor.error(),
      "The field a is locked by the signature Approval: a change would break that signature.");
  // A request that takes in the locked field's page is refused whole, including the free page that
  // could go alone.
  EXPECT_EQ(editor.Do(VM_EDIT_DO_REMOVE_PAGES, {1, 2}), 867);
  // The free field's page goes, and the locked field and its page stay.
  ASSERT_DONE(editor, VM_EDIT_DO_REMOVE_PAGE, {2});
  ASSERT_DONE(editor, VM_EDIT_DO_CLOSE);
  const std::string edited = editor.Bytes(VM_EDIT_OUTPUT_DATA);
  EXPECT_TRUE(edited.starts_with(signed_form));
  pki_.Write("edited.pdf", edited);
  // Three pages less the one removed: neither refused call has taken a page with it.
  EXPECT_EQ(pki_.Run("qpdf --show-npages edited.pdf"), "2\n");
  ExpectValid(edited);
}

TEST_F(Sign, ASecondSignatureLeavesTheFirstIntact) {
  Signer signer(pki_, "alice");
  const std::string first = signer.Sign(Sample());
  const std::string second = signer.Sign(first);
  EXPECT_TRUE(second.starts_with(first));
  ExpectValid(second, 2);

  Verifier verifier;
  ASSERT_EQ(verifier.Verify(second), 0);
  // The first signature still covers exactly the first file, although the document has grown
  // since, and the second covers everything. That is what lets the version signed first be cut out
  // again byte for byte.
  EXPECT_EQ(verifier.CoverageEndsAt(0), std::ssize(first));
  EXPECT_EQ(verifier.CoverageEndsAt(1), std::ssize(second));
  // As the int answer too, which it fits.
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_COVERAGE_ENDS_AT, 0), std::ssize(first));
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_COVERAGE_ENDS_AT, 1), std::ssize(second));
  ASSERT_DONE(verifier, VM_VERIFY_DO_GET_SIGNED_VERSION, {0});
  EXPECT_EQ(verifier.Bytes(VM_VERIFY_OUTPUT_DATA), first);

  // With -1 in place of an index the call removes all signatures, and pdfsig then finds none: the
  // expected list is empty.
  ASSERT_DONE(verifier, VM_VERIFY_DO_UNSIGN, {-1, VM_UNSIGN_FULL});
  pki_.Write("unsigned.pdf", verifier.Bytes(VM_VERIFY_OUTPUT_DATA));
  pki_.Run("qpdf --check unsigned.pdf");
  EXPECT_EQ(AskPdfsig(pki_, "unsigned.pdf"), Verdicts());
}

TEST_F(Sign, AppendsToEveryStandardLayout) {
  // The sample has no binary comment and ends its entries in a blank and LF.
  std::string blank_cr = Sample();
  // Turns the end of an entry from blank and LF into blank and CR. One byte replaces another, so
  // entries keep their length and the offsets in the file stay right.
  for (size_t at = 0; (at = blank_cr.find(" n \n", at)) != std::string::npos; at += 4) {
    blank_cr[at + 3] = '\r';
  }
  for (const std::string& input : {Sample(), blank_cr}) {
    const std::string document = Signer(pki_, "alice").Sign(input);
    EXPECT_TRUE(document.starts_with(input));
    ExpectValid(document);
  }
}

TEST_F(Sign, FillsAnEmptyField) {
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_SIGNATURE_TYPE, stEmptyField);
  signer.Config("FullSignatureName=Client");
  const std::string form = signer.Sign(Sample());
  // An empty signature field is no signature, so the verifier has nothing to check and answers
  // with an error code.
  EXPECT_EQ(Verifier().Verify(form), 803);

  Signer client(pki_, "alice");
  client.Set(VM_SIGN_SIGNATURE_FIELD, 0);
  ExpectValid(client.Sign(form));
  const std::string report = pki_.Try("pdfsig -nocert signed.pdf").out;
  EXPECT_NE(report.find("Field Name: Client"), std::string::npos);
  // The signature has gone into the field Client. A signer that ignored the chosen field and added
  // its own would show up as a second one.
  EXPECT_EQ(report.find("Signature #2"), std::string::npos);
}

TEST_F(Sign, KeepsAnEncryptedInputEncrypted) {
  pki_.Write("plain.pdf", Sample());
  for (const std::string options : {"40", "128 --use-aes=n", "128 --use-aes=y", "256"}) {
    SCOPED_TRACE(options);
    Signer signer(pki_, "alice");
    signer.Set(VM_SIGN_PASSWORD, "user");
    signer.Set(VM_SIGN_REASON, "Geprüft");
    const std::string document = signer.Sign(
        pki_.Run("qpdf --allow-weak-crypto --encrypt user owner " + options + " -- plain.pdf -"));
    pki_.Write("signed.pdf", document);
    // The option --requires-password makes qpdf exit with 0 only if the file cannot be opened
    // without a password, so a signer that dropped the encryption would be noticed here.
    pki_.Run("qpdf --password=owner --check signed.pdf && qpdf --requires-password signed.pdf");
    EXPECT_EQ(AskPdfsig(pki_, "signed.pdf", "-upw user"), Verdicts{true});
    EXPECT_NE(pki_.Run("pdftotext -upw user signed.pdf -").find("Bernoulli"), std::string::npos);

    Verifier verifier;
    verifier.Set(VM_VERIFY_PASSWORD, "user");
    EXPECT_EQ(verifier.Results(document), Results{svrValid});
    // The reason is text inside the encrypted document, with a letter outside ASCII: it has to
    // come back whole through both encryption and text encoding.
    EXPECT_EQ(verifier.Text(VM_VERIFY_SIGNATURE + VM_SIGNATURE_REASON), "Geprüft");
  }
}

TEST_F(Sign, UsesAKeyOnAToken) {
  const SoftToken token(pki_);
  token.Import("alice");
  const TokenListing listing = ListTokens(SoftToken::kModule, SoftToken::kPin);
  ASSERT_EQ(listing.keys.size(), 1u) << listing.error;

  Signer signer(pki_, "alice");
  signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPKCS11, listing.keys[0], SoftToken::kPin);
  // No key text is held for a key on a token, so the signature below cannot come from a PEM key.
  EXPECT_EQ(signer.Text(VM_SIGN_SIGNING_CERT + VM_CERT_PRIVATE_KEY), "");
  ExpectValid(signer.Sign(Sample()));
}

TEST_F(Sign, LetsARemoteSignerFinish) {
  pki_.Issue("rsa");
  for (const std::string method : {"pkcs1", "pkcs7"}) {
    SCOPED_TRACE(method);
    Component first(kPdfSign);
    first.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
    // Only the certificate is given. The private key stays with openssl, which plays the remote
    // signer, so this component can do no more than prepare the document.
    first.Set(VM_SIGN_SIGNING_CERT + VM_CERT_ENCODED, pki_.Read("rsa.pem"));
    first.Config("RemoteSignatureMethod=" + method);
    first.Config("ExtraSpace=4000");
    first.Set(VM_SIGN_INPUT_DATA, Sample());
    ASSERT_DONE(first, VM_SIGN_DO_SIGN);
    const std::string prepared = first.Bytes(VM_SIGN_OUTPUT_DATA);
    const std::string digest = FromHex(first.Config("RemoteSignatureDigest"));
    EXPECT_NE(Verifier().Results(prepared), Results{svrValid});

    const std::string data = LastSignature(prepared).signed_bytes;
    if (method == "pkcs7") {
      EXPECT_EQ(digest, pki_.Run("openssl dgst -sha256 -binary", data));
    }
    // For pkcs1 the reply is a bare RSA signature. The command openssl dgst hashes its input
    // itself, so the value handed over goes in as a message and not as a finished hash. For pkcs7
    // the reply is a whole CMS structure made over the signed bytes.
    const std::string value =
        method == "pkcs1"
            ? pki_.Run("openssl dgst -sha256 -sign rsa.key", digest)
            : pki_.Run("openssl cms -sign -binary -signer rsa.pem -inkey rsa.key -outform DER",
                       data);
    // A fresh component finishes the work with no certificate or key: it gets only the method, the
    // reply and the prepared document.
    Component second(kPdfSign);
    second.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
    second.Config("RemoteSignatureMethod=" + method);
    second.Config("RemoteSignatureData=" + ToHex(value));
    second.Set(VM_SIGN_INPUT_DATA, prepared);
    ASSERT_DONE(second, VM_SIGN_DO_SIGN);
    ExpectValid(second.Bytes(VM_SIGN_OUTPUT_DATA));
  }
}

TEST_F(Sign, EmbedsTheChainInALegacySignature) {
  pki_.IssueCa("root");
  pki_.IssueCa("middle", "root");
  pki_.Issue("bob", {.key = KeyKind::kP256, .issuer = "middle"});
  Signer signer(pki_, "bob");
  signer.Set(VM_SIGN_KNOWN_CERT_COUNT, 1);
  signer.Set(VM_SIGN_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("middle.pem"));
  signer.Config("IncludeSigningChain=2");

  Verifier verifier;
  // The verifier is told of the root alone. It can reach it from bob only through middle, which
  // has to come out of the signature.
  verifier.Trust(pki_, "root");
  EXPECT_EQ(verifier.Results(signer.Sign(Sample())), Results{svrValid});
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrValid);
}

TEST_F(Sign, RefusesAnUntrustedSignerAndLeavesTheFilesWhole) {
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpFull);
  signer.Set(VM_SIGN_TRUST_SOURCES, tsManual);
  const std::string path = pki_.Write("document.pdf", Sample());
  signer.Set(VM_SIGN_INPUT_FILE, path);
  signer.Set(VM_SIGN_OUTPUT_FILE, path);
  signer.Set(VM_SIGN_OVERWRITE, 1);
  // Input and output are the same file, so a signer that writes before it knows the outcome would
  // destroy the document. The number of files also shows a temporary file left behind.
  const size_t files = ListFiles(pki_.path()).size();
  // The second attempt shows that the first failure changed neither the settings nor the answer.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(signer.Do(VM_SIGN_DO_SIGN), 845);
  EXPECT_EQ(ReadFile(path), Sample());
  EXPECT_EQ(ListFiles(pki_.path()).size(), files);

  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  const std::string document = ReadFile(path);
  ExpectValid(document);

  signer.Set(VM_SIGN_OVERWRITE, 0);
  EXPECT_NE(signer.Do(VM_SIGN_DO_SIGN), 0);
  EXPECT_EQ(ReadFile(path), document);
}

TEST_F(Sign, AFailedCloseCanBeRepeated) {
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_INPUT_DATA, Sample());
  signer.Set(VM_SIGN_OUTPUT_FILE, pki_.Path("missing/signed.pdf"));
  ASSERT_DONE(signer, VM_SIGN_DO_OPEN);
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  // After an explicit open, signing only changes the document in memory, and closing writes it.
  // The directory is missing, so it is the close that fails. The signed document has to stay open,
  // because the repeated close below is not preceded by another signing.
  EXPECT_NE(signer.Do(VM_SIGN_DO_CLOSE), 0);

  std::filesystem::create_directory(pki_.Path("missing"));
  ASSERT_DONE(signer, VM_SIGN_DO_CLOSE);
  ExpectValid(pki_.Read("missing/signed.pdf"));
}

TEST_F(Sign, ShowsTheSignerOnTheChosenPages) {
  pki_.Issue("olga", {.key = KeyKind::kP256, .subject = "/CN=Ольга Ладыженская"});
  pki_.Write("one.pdf", Sample());
  Signer signer(pki_, "olga");
  // Page numbers count from 0 here, so 2 is the third page. The name is therefore expected on
  // pages 1 and 3 of pdftotext, which counts from 1, and not on page 2.
  signer.Set(VM_SIGN_WIDGET_PAGES, "first, 2");
  signer.Set(VM_SIGN_WIDGET_WIDTH, "200");
  ExpectValid(signer.Sign(pki_.Run("qpdf --empty --pages one.pdf 1,1,1 -- -")));
  for (const std::string page : {"1", "2", "3"}) {
    const std::string text = pki_.Run("pdftotext -f " + page + " -l " + page + " signed.pdf -");
    EXPECT_EQ(text.find("Ольга Ладыженская") != std::string::npos, page != "2") << page;
  }
}

TEST_F(Sign, ExchangesAttachmentsWithOtherPrograms) {
  pki_.Write("plain.pdf", Sample());
  pki_.Write("theirs.txt", "from qpdf");
  Signer signer(pki_, "alice");
  signer.Set(VM_SIGN_INPUT_DATA, pki_.Run("qpdf plain.pdf --add-attachment theirs.txt -- -"));
  ASSERT_DONE(signer, VM_SIGN_DO_OPEN);
  ASSERT_EQ(signer.Int(VM_SIGN_ATTACHMENT_COUNT), 1);
  // With an empty file name the content goes to the attachment's data property instead of a file.
  ASSERT_DONE(signer, VM_SIGN_DO_SAVE_ATTACHMENT, {0, ""});
  EXPECT_EQ(signer.Bytes(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_DATA), "from qpdf");
  ASSERT_DONE(signer, VM_SIGN_DO_ADD_ATTACHMENT, {pki_.Write("ours.txt", "from us"), "Notes"});
  // Index 0 is still the attachment made by qpdf, as the new one was added behind it. Only
  // ours.txt is left for pdfdetach to find.
  ASSERT_DONE(signer, VM_SIGN_DO_REMOVE_ATTACHMENT, {0});
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  ASSERT_DONE(signer, VM_SIGN_DO_CLOSE);

  ExpectValid(signer.Bytes(VM_SIGN_OUTPUT_DATA));
  pki_.Run("mkdir out && pdfdetach -saveall -o out signed.pdf");
  EXPECT_EQ(pki_.Run("ls out && cat out/*"), "ours.txt\nfrom us");
}

}  // namespace
}  // namespace vellumark::test
