/*
 * Checks PDF encryption and decryption against outside tools: qpdf, pdftotext and openssl read
 * what the components write, or write what they read. The fixture shares one work directory, one
 * encrypter and one decrypter among the steps of a test. A test sets the algorithm and the
 * password or certificate first, then runs Encrypt or Decrypt, and passes documents to the tools
 * as files with fixed names in that directory. Settings stay on a component between runs, so the
 * loops either reset it or set again what differs.
 */
#include <random>

#include "interop/host.h"
#include "support/issuer_writings.h"
#include "support/peak_memory.h"

namespace vellumark::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Encryption : public testing::Test {
 protected:
  // The file has to exist before a test body runs, because its extracted text is the reference for
  // the later comparisons.
  Encryption() { pki_.Write("plain.pdf", Sample()); }

  // The caller sets the algorithm and the password or certificate beforehand. The checks are
  // EXPECTs because the function returns a value, which ASSERT does not allow, so a failed run
  // still returns whatever output there was.
  std::string Encrypt() {
    encrypter_.Set(VM_ENCRYPT_INPUT_DATA, Sample());
    EXPECT_EQ(encrypter_.Do(VM_ENCRYPT_DO_ENCRYPT), 0) << encrypter_.error();
    std::string document = encrypter_.Bytes(VM_ENCRYPT_OUTPUT_DATA);
    EXPECT_FALSE(Contains(document, "Bernoulli"));
    pki_.Write("encrypted.pdf", document);
    return document;
  }

  // Answers the code without judging it, so that tests can expect refusals as well as success.
  int Decrypt(const std::string& document) {
    decrypter_.Set(VM_DECRYPT_INPUT_DATA, document);
    return decrypter_.Do(VM_DECRYPT_DO_DECRYPT);
  }

  void ExpectDecrypts(const std::string& document) {
    // ASSERT leaves only this helper, not the test that called it; it keeps the checks below from
    // running on the output of a failed decryption.
    ASSERT_EQ(Decrypt(document), 0) << decrypter_.error();
    pki_.Write("decrypted.pdf", decrypter_.Bytes(VM_DECRYPT_OUTPUT_DATA));
    EXPECT_TRUE(Contains(pki_.Run("qpdf --check decrypted.pdf"), "File is not encrypted"));
    // Text is compared rather than bytes, because a document that qpdf has rewritten differs from
    // plain.pdf in its layout.
    EXPECT_EQ(pki_.Run("pdftotext decrypted.pdf -"), pki_.Run("pdftotext plain.pdf -"));
  }

  Pki pki_;
  Component encrypter_{kPdfEncrypt};
  Component decrypter_{kPdfDecrypt};
};

TEST_F(Encryption, WritesWhatQpdfReads) {
  const struct {
    const char* algorithm;
    const char* setting;
    const char* report;
  } kCases[] = {
      {"AES256", "HardenedKeyGeneration=true", "R = 6"},
      {"AES256", "HardenedKeyGeneration=false", "R = 5"},
      {"AES128", "EncryptMetadata=false", "AESv2"},
      // Revision 2 has a 40-bit key (ISO 32000-1, 7.6.3.2).
      {"RC4", "RC4KeyBits=128", "R = 3"},
      {"RC4", "RC4KeyBits=40", "R = 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.algorithm) + " " + c.setting);
    ASSERT_DONE(encrypter_, VM_ENCRYPT_DO_RESET);
    encrypter_.Set(VM_ENCRYPT_ALGORITHM, c.algorithm);
    encrypter_.Config(c.setting);
    encrypter_.Set(VM_ENCRYPT_PASSWORD, "user");
    // The two passwords differ so that each is tried by itself: the report below is read with the
    // owner's, the page text with the user's.
    encrypter_.Config("OwnerPassword=owner");
    encrypter_.Set(VM_ENCRYPT_PERMISSIONS, VM_PERMIT_PRINTING);
    Encrypt();

    const std::string report = pki_.Run("qpdf --password=owner --show-encryption encrypted.pdf");
    // Only the first line depends on the case; the permissions are the same for all, with printing
    // granted and extraction not.
    for (const char* line : {c.report, "is owner password", "print low resolution: allowed",
                             "extract for any purpose: not allowed"}) {
      EXPECT_TRUE(Contains(report, line)) << line << " is not in " << report;
    }
    EXPECT_EQ(pki_.Run("qpdf --password=user --decrypt encrypted.pdf - | pdftotext - -"),
              pki_.Run("pdftotext plain.pdf -"));
  }
}

TEST_F(Encryption, ReadsWhatQpdfWrites) {
  // Each entry starts with the key length, which qpdf expects straight after the two passwords;
  // the flags behind it choose the cipher and revision.
  for (const std::string options : {"40", "128 --use-aes=n", "128 --force-V4 --use-aes=n",
                                    "128 --use-aes=y", "256 --force-R5", "256"}) {
    SCOPED_TRACE(options);
    // qpdf refuses to write RC4 without --allow-weak-crypto. Generated object streams make the
    // decrypter meet strings that are encrypted only as part of their containing stream.
    const std::string document =
        pki_.Run("qpdf --allow-weak-crypto --object-streams=generate --encrypt user owner " +
                 options + " -- plain.pdf -");
    decrypter_.Set(VM_DECRYPT_PASSWORD, "wrong");
    // This handler answers the password event without supplying a password, so the run has to fail
    // and leave no output behind.
    decrypter_.on_event = [](int event, void** argv, int*) {
      if (event == VM_CRYPT_EVENT_PASSWORD) argv[1] = VELLUMARK_INT(1);
      return 0;
    };
    EXPECT_NE(Decrypt(document), 0);
    EXPECT_EQ(decrypter_.Bytes(VM_DECRYPT_OUTPUT_DATA), "");

    // The password now arrives from inside the event, so success shows that the component takes up
    // a password set while it is already decrypting.
    decrypter_.on_event = [this](int event, void**, int*) {
      if (event == VM_CRYPT_EVENT_PASSWORD) decrypter_.Set(VM_DECRYPT_PASSWORD, "user");
      return 0;
    };
    ExpectDecrypts(document);
  }
  // A document that is not encrypted gets a code of its own instead of being passed through.
  EXPECT_EQ(Decrypt(Sample()), 860);
}

TEST_F(Encryption, OpensOnlyForTheRecipient) {
  pki_.Issue("alice");
  pki_.Issue("mallory");
  for (const char* algorithm : {"RC4", "AES128", "AES256"}) {
    SCOPED_TRACE(algorithm);
    encrypter_.Set(VM_ENCRYPT_ALGORITHM, algorithm);
    encrypter_.Set(VM_ENCRYPT_ENCRYPTION_CERT + VM_CERT_ENCODED, pki_.Read("alice.pem"));
    const std::string document = Encrypt();

    // The wrong certificate goes first in each pass. From the second pass on it must also displace
    // alice's, which the pass before left loaded.
    decrypter_.LoadCertificate(VM_DECRYPT_DECRYPTION_CERT, cstPFXBlob, pki_.Pfx("mallory", "m"),
                               "m");
    EXPECT_NE(Decrypt(document), 0);
    decrypter_.LoadCertificate(VM_DECRYPT_DECRYPTION_CERT, cstPFXBlob, pki_.Pfx("alice", "a"), "a");
    ExpectDecrypts(document);
  }
}

// A document encrypted for certificates (ISO 32000-2, 7.6.5) opens for the recipient that its
// envelope names by issuer and serial number, in whatever string types, case and spacing the
// envelope's producer wrote the issuer, and the RecipientInfo event says that the certificate is
// the recipient's; with the issuer's RDNs in another order, or another name, it is not. The
// envelope is openssl's with its issuer rewritten by asn1crypto, and openssl derives the file key
// and encrypts the page.
TEST_F(Encryption, OpensForAnyWritingOfTheRecipientsIssuer) {
  pki_.Issue("burger",
             {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = kBurgerSubject});
  pki_.Issue("bob", {.issuer = "burger"});
  decrypter_.LoadCertificate(VM_DECRYPT_DECRYPTION_CERT, cstPFXBlob, pki_.Pfx("bob", "b"), "b");
  // The handler appends one entry for each RecipientInfo event, so the list shows both how many
  // events came and what each said.
  std::vector<intptr_t> available;
  decrypter_.on_event = [&available](int event, void** argv, int*) {
    if (event == VM_CRYPT_EVENT_RECIPIENT_INFO)
      available.push_back(reinterpret_cast<intptr_t>(argv[3]));
    return 0;
  };
  // The envelope's content is just this 20-byte seed. The page is 38 bytes, which padding brings
  // to 48, and with the 16-byte IV in front the stream is 64 bytes long.
  const std::string seed(20, 's'), iv(16, 'i'), page = "BT /F 20 Tf 10 40 Td (Bernoulli) Tj ET";
  pki_.Write("envelope.der",
             pki_.Run("openssl cms -encrypt -binary -aes256 -outform DER bob.pem", seed));
  for (const IssuerWriting& c : kIssuerWritings) {
    SCOPED_TRACE(c.name);
    pki_.Python(std::string(kIssuerFromInput) + std::string(kRenameRecipient), c.Rdns());
    // The key is a hash over the envelope's bytes, so it must be taken from the renamed envelope
    // that goes into /Recipients, and anew for each case. With envelope.der the page would not
    // decrypt.
    const std::string envelope = pki_.Read("renamed.der");
    // With AESV3 the file key is the SHA-256 of the seed and the envelopes (7.6.5.3).
    const std::string key = pki_.Run("openssl dgst -binary -sha256", seed + envelope);
    // An AES stream in a PDF begins with its IV. openssl does not write an IV that it was given by
    // -iv, so it is put in front here.
    const std::string data =
        iv + pki_.Run("openssl enc -aes-256-cbc -K " + ToHex(key) + " -iv " + ToHex(iv), page);
    // The objects are numbered by their place in the list, so the fifth is the encryption
    // dictionary that the trailer refers to. AESV3 uses the file key for each stream as it is,
    // which lets openssl encrypt the page without deriving an object key.
    const std::string document = PdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources "
         "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
         "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
         "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5 /StmF /F /StrF /F /CF << /F "
         "<< /CFM /AESV3 /Recipients [<" +
             ToHex(envelope) + ">] >> >> >>"},
        " /Encrypt 5 0 R");
    available.clear();
    if (c.found) {
      ASSERT_EQ(Decrypt(document), 0) << decrypter_.error();
      pki_.Write("decrypted.pdf", decrypter_.Bytes(VM_DECRYPT_OUTPUT_DATA));
      EXPECT_TRUE(Contains(pki_.Run("qpdf --check decrypted.pdf"), "File is not encrypted"));
      EXPECT_EQ(pki_.Run("pdftotext decrypted.pdf -"), "Bernoulli\n\n\f");
    } else {
      EXPECT_NE(Decrypt(document), 0);
      EXPECT_EQ(decrypter_.error(), "Invalid DecryptionCert.");
    }
    // The braces make a list of one element, so this also fails if the event came twice or not at
    // all.
    EXPECT_EQ(available, std::vector<intptr_t>{c.found});
  }
}

// A stream too large for memory is encrypted as it is written, a piece at a time: what qpdf reads
// back is the stream, and the memory is that of a piece, not of the stream.
TEST_F(Encryption, EncryptsALargeStreamInPieces) {
  // A whole number of blocks, whose padding is a block of its own, under the key of the object;
  // and one byte more under the key of the file.
  const std::pair<size_t, const char*> kCases[] = {{9'000'000, "AES128"}, {48'000'001, "AES256"}};
  // 9,000,000 is 562,500 blocks of 16 bytes, so padding adds a full block; 48,000,001 is 3,000,000
  // blocks and one byte, so padding adds 15 bytes.
  for (const auto& [size, algorithm] : kCases) {
    SCOPED_TRACE(algorithm);
    std::string content(size, '\0');
    // Seeding with the size gives the same bytes in each run, and random bytes hardly compress, so
    // the stream stays large.
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& byte : content) byte = static_cast<char>(random());
    pki_.Write("large.pdf",
               // Not a page's content, which qpdf would parse and find wanting.
               PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R /Data 4 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                             "<< /Length " + std::to_string(size) + " >>\nstream\n" + content +
                                 "\nendstream"}));
    ASSERT_DONE(encrypter_, VM_ENCRYPT_DO_RESET);
    encrypter_.Set(VM_ENCRYPT_ALGORITHM, algorithm);
    encrypter_.Set(VM_ENCRYPT_PASSWORD, "user");
    encrypter_.Set(VM_ENCRYPT_INPUT_FILE, pki_.Path("large.pdf"));
    encrypter_.Set(VM_ENCRYPT_OUTPUT_FILE, pki_.Path("encrypted.pdf"));
    // The second pass finds the encrypted.pdf of the first in the same directory.
    encrypter_.Set(VM_ENCRYPT_OVERWRITE, 1);
    // Created only now, after the test's own large strings, so that building them does not count
    // as growth.
    const PeakGrowth growth;
    ASSERT_DONE(encrypter_, VM_ENCRYPT_DO_ENCRYPT);
    // The limit of 25,165,824 bytes is about half of the larger stream. The smaller stream would
    // fit below it even when held whole, so it could not show anything.
    if (growth.measurable() && size > 40'000'000) {
      EXPECT_LT(growth.bytes(), 24 << 20);
    }

    EXPECT_EQ(pki_.Try("qpdf --check --password=user encrypted.pdf").exit_code, 0);
    // Preserving the stream data keeps qpdf from compressing it, so the content can be searched
    // for byte by byte.
    pki_.Run("qpdf --password=user --decrypt --stream-data=preserve encrypted.pdf clear.pdf");
    EXPECT_NE(pki_.Read("clear.pdf").find(content), std::string::npos);
    // The first 64 bytes are enough to look for; a search for the whole content would miss a
    // stream left partly in the clear.
    EXPECT_EQ(pki_.Read("encrypted.pdf").find(content.substr(0, 64)), std::string::npos);
    // Decrypted a piece at a time too, from the file to a file.
    decrypter_.Set(VM_DECRYPT_PASSWORD, "user");
    decrypter_.Set(VM_DECRYPT_INPUT_FILE, pki_.Path("encrypted.pdf"));
    decrypter_.Set(VM_DECRYPT_OUTPUT_FILE, pki_.Path("decrypted.pdf"));
    decrypter_.Set(VM_DECRYPT_OVERWRITE, 1);
    const PeakGrowth decrypting;
    ASSERT_DONE(decrypter_, VM_DECRYPT_DO_DECRYPT);
    if (decrypting.measurable() && size > 40'000'000) {
      EXPECT_LT(decrypting.bytes(), 24 << 20);
    }
    EXPECT_NE(pki_.Read("decrypted.pdf").find(content), std::string::npos);
    EXPECT_EQ(pki_.Try("qpdf --check decrypted.pdf").exit_code, 0);
  }
}

// The ID takes part in the file's key, and its strings are kept clear of encryption: one behind a
// reference would be encrypted, and the key could then not be found.
TEST_F(Encryption, RefusesATrailerIdThatIsAReference) {
  const std::string id = "[<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
  // The ID array is object 4 in both documents; only the first trailer refers to it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", id};
  // With AES256 a password's key does not depend on the ID, but the same refusal is expected there
  // too.
  for (const char* algorithm : {"AES128", "RC4", "AES256"}) {
    SCOPED_TRACE(algorithm);
    ASSERT_DONE(encrypter_, VM_ENCRYPT_DO_RESET);
    encrypter_.Set(VM_ENCRYPT_ALGORITHM, algorithm);
    encrypter_.Set(VM_ENCRYPT_PASSWORD, "user");
    encrypter_.Set(VM_ENCRYPT_INPUT_DATA, PdfOfObjects(objects, " /ID 4 0 R"));
    EXPECT_EQ(encrypter_.Do(VM_ENCRYPT_DO_ENCRYPT), 878);
    EXPECT_EQ(encrypter_.error(), "Invalid document Id.");

    // The same ID written in the trailer is taken as it is.
    encrypter_.Set(VM_ENCRYPT_INPUT_DATA, PdfOfObjects(objects, " /ID " + id));
    // There is no reset after the refusal, so this also shows that the encrypter can be used again
    // with the settings it has.
    ASSERT_DONE(encrypter_, VM_ENCRYPT_DO_ENCRYPT);
    pki_.Write("encrypted.pdf", encrypter_.Bytes(VM_ENCRYPT_OUTPUT_DATA));
    EXPECT_TRUE(Contains(pki_.Run("qpdf --password=user --show-encryption encrypted.pdf"),
                         "User password = user"));
    // qpdf prints hex strings in lower case, hence the different spelling from the input.
    EXPECT_TRUE(Contains(pki_.Run("qpdf --password=user --show-object=trailer encrypted.pdf"),
                         "/ID [ <00112233445566778899aabbccddeeff>"));
  }
}

TEST_F(Encryption, ASignedDocumentTakesNoNewPassword) {
  pki_.Issue("alice", {.key = KeyKind::kP256});
  Signer signer(pki_, "alice");
  encrypter_.Set(VM_ENCRYPT_PASSWORD, "old");
  signer.Set(VM_SIGN_PASSWORD, "old");
  // One document is signed in the clear and one was encrypted with the old password before
  // signing; neither may take the new one.
  for (const std::string& document : {signer.Sign(Sample()), signer.Sign(Encrypt())}) {
    Component encrypter(kPdfEncrypt);
    encrypter.Set(VM_ENCRYPT_INPUT_DATA, document);
    encrypter.Set(VM_ENCRYPT_PASSWORD, "old");
    ASSERT_DONE(encrypter, VM_ENCRYPT_DO_OPEN);
    // The password changes between opening and encrypting, so the document is already open under
    // the old one.
    encrypter.Set(VM_ENCRYPT_PASSWORD, "new");
    const int code = encrypter.Do(VM_ENCRYPT_DO_ENCRYPT);
    // The refusal may come from either step; the first code other than 0 counts, and closing is
    // tried only if encrypting answered 0.
    EXPECT_EQ(code ? code : encrypter.Do(VM_ENCRYPT_DO_CLOSE), 861);
  }
}

TEST_F(Encryption, AnEditKeepsTheEncryptionAsItWas) {
  // One case restricts a permission and the other uses an uncommon revision, so falling back to
  // default settings would show in the report.
  for (const std::string options : {"40 --print=n", "256 --force-R5"}) {
    SCOPED_TRACE(options);
    pki_.Run("qpdf --allow-weak-crypto --encrypt u o " + options + " -- plain.pdf before.pdf");
    Component editor(kPdfSign);
    editor.Set(VM_SIGN_INPUT_FILE, pki_.Path("before.pdf"));
    editor.Set(VM_SIGN_PASSWORD, "u");
    ASSERT_DONE(editor, VM_SIGN_DO_ADD_ATTACHMENT, {pki_.Write("note.txt", "a note"), ""});
    pki_.Write("after.pdf", editor.Bytes(VM_SIGN_OUTPUT_DATA));

    const std::string qpdf = "qpdf --password=o ";
    // The whole reports are compared, so a change in any setting that qpdf prints fails the test.
    EXPECT_EQ(pki_.Run(qpdf + "--show-encryption after.pdf"),
              pki_.Run(qpdf + "--show-encryption before.pdf"));
    EXPECT_EQ(pki_.Run("pdftotext -upw u after.pdf -"), pki_.Run("pdftotext plain.pdf -"));
    // The attachment is new in after.pdf, so reading it back shows that added objects are
    // encrypted under the existing key. The && keeps cat from running when pdfdetach fails.
    EXPECT_EQ(pki_.Run("pdfdetach -upw u -save 1 -o saved after.pdf && cat saved"), "a note");
  }
}

}  // namespace
}  // namespace vellumark::test
