/*
 * Feeds a validation oversized revocation data and measures the CPU time and peak memory it costs,
 * along with the verdict it gives. One test inflates a genuine OCSP reply and expects a refusal;
 * the other builds and signs a huge CRL and expects it to be parsed and used. In both, the input
 * is built first, then freed memory is trimmed, then the growth baseline and the clock are
 * started, so that building the input isn't charged to the validator.
 */
#include <malloc.h>

#include <cstdio>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "fixture.h"
#include "support/costly_candidates.h"
#include "support/peak_memory.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/ocsp/ocsp_response.h"

// What a responder or a CRL server can make a validation hold and spend: the figures go to the
// test's output.

namespace vellumark::test {
namespace {

// These go into the leaf's extensions and are also the addresses the tests serve, so both uses
// must stay the same.
const std::string kCrlUrl = "http://ca.test/ca.crl";
const std::string kOcspUrl = "http://ca.test/ocsp";

/// Growth from here on: freed memory that the allocator kept would otherwise hide new blocks.
struct TrimmedGrowth {
  TrimmedGrowth() { malloc_trim(0); }
};

/// Hands each request one copy of the answer, the copy that a validation is asked to hold.
class OneCopyDownloader : public PkiDownloader {
 public:
  // The request is ignored, so whatever is asked for gets `body`; the last argument is left
  // untouched.
  Status Request(const PkiRequest&, ByteString& response, ByteString&) override {
    response = body;
    return Status::Ok();
  }
  ByteString body;
};

std::string Tlv(uint8_t tag, std::string_view content) {
  return std::string(DerElement(tag, content).view());
}

/// A real answer with its one SingleResponse repeated `copies` times. Its signature no longer
/// verifies, which matters not: it must be refused before anything looks at it.
std::string WithCopiesOfItsAnswer(std::string_view answer, size_t copies) {
  // The basic response is DER wrapped in an OCTET STRING, so it needs its own Open after the outer
  // layers have been entered.
  DerFields response, explicit_bytes, bytes, basic, data;
  std::string_view status, type, basic_der, data_der;
  EXPECT_OK(response.Open(answer));
  EXPECT_OK(response.ReadEncoded(status));
  EXPECT_OK(response.Enter(explicit_bytes));
  EXPECT_OK(explicit_bytes.Enter(bytes));
  EXPECT_OK(bytes.ReadEncoded(type));
  EXPECT_OK(bytes.ReadContent(basic_der));
  EXPECT_OK(basic.Open(basic_der));
  EXPECT_OK(basic.ReadEncoded(data_der));
  EXPECT_OK(data.Open(data_der));

  std::string new_data;
  for (const std::string_view element : data) {
    // In ResponseData only the list of answers carries the plain SEQUENCE tag; the other fields
    // are copied as they stand.
    if (static_cast<uint8_t>(element[0]) != der_tag::kSequence) {
      new_data += element;
      continue;
    }
    DerFields singles;
    EXPECT_OK(singles.Open(element));
    const std::string_view single = *singles.begin();
    std::string many;
    many.reserve(single.size() * copies);
    for (size_t i = 0; i < copies; ++i) many += single;
    new_data += Tlv(der_tag::kSequence, many);
  }
  // Lengths sit in front of contents in DER, so each enclosing layer is encoded anew from the
  // inside out around the grown list.
  std::string new_basic = Tlv(der_tag::kSequence, new_data);
  // `data_der` has already been read from `basic`, so this adds what follows it: the signature
  // algorithm, the signature and any certificates.
  for (const std::string_view element : basic) new_basic += element;
  return Tlv(
      der_tag::kSequence,
      std::string(status) + Tlv(der_tag::Context(0),
                                Tlv(der_tag::kSequence,
                                    std::string(type) + Tlv(der_tag::kOctetString,
                                                            Tlv(der_tag::kSequence, new_basic)))));
}

class RevocationBounds : public ValidatorTest {
 protected:
  RevocationBounds() {
    pki_.IssueCa("ca");
    Issue("leaf", "ca",
          "crlDistributionPoints=URI:" + kCrlUrl + "\nauthorityInfoAccess=OCSP;URI:" + kOcspUrl +
              "\n");
    pki_.SetStatus("ca", "leaf");
    leaf_ = Load("leaf");
    validator_.AddTrustedCertificate(Load("ca"));
  }

  // The kind stays in the validator's settings after the call.
  ChainVerdict Check(RevocationChecks kind) {
    validator_.settings().revocation_check = kind;
    return Validate(leaf_);
  }

  /// A CRL of `entries` serials, the leaf's among them, written in DER here and signed by the
  /// CA's key with openssl.
  std::string MillionEntryCrl(size_t entries) {
    const auto utc = [](DateTime time) {
      return Tlv(der_tag::kUtcTime, time.Format("yyMMddHHmmssZ").view());
    };
    const std::string revoked_at = utc(InDays(-2));
    ByteString leaf_serial;
    leaf_serial.AppendHexDecoded(leaf_.X509()->GetSerialNumber());
    std::string list;
    // An entry takes 27 bytes: 2 for the SEQUENCE header, 10 for an 8-byte INTEGER and 15 for a
    // 13-character UTCTime. The leaf's own entry may differ.
    list.reserve(entries * 27);
    for (size_t i = 0; i < entries; ++i) {
      // The leading 01 keeps the INTEGER positive and minimal at a fixed 8 bytes. The index
      // follows in big-endian order: 258 gives 01 00 00 00 00 00 01 02.
      std::string serial = "\x01" + std::string(7, '\0');
      for (int b = 0; b < 7; ++b) serial[7 - b] = static_cast<char>((i >> (8 * b)) & 0xFF);
      // The leaf takes the middle place, index 500,000 of a million, so a lookup can't succeed on
      // the first or last entry alone.
      if (i == entries / 2) serial = std::string(leaf_serial.view());
      list += Tlv(der_tag::kSequence, Tlv(der_tag::kInteger, serial) + revoked_at);
    }
    // X.509 wants the same algorithm inside the signed part and beside the signature, so this one
    // string serves both.
    const std::string ecdsa_with_sha256 =
        Tlv(der_tag::kSequence, Tlv(der_tag::kOid, "\x2a\x86\x48\xce\x3d\x04\x03\x02"));
    const std::string crl_number = Tlv(
        der_tag::Context(0),
        Tlv(der_tag::kSequence, Tlv(der_tag::kSequence, Tlv(der_tag::kOid, "\x55\x1d\x14") +
                                                            Tlv(der_tag::kOctetString,
                                                                Tlv(der_tag::kInteger, "\x01")))));
    // The INTEGER 1 means version 2, which extensions require. The issuer is the CA's encoded
    // subject, byte for byte, so the names match.
    const std::string tbs =
        Tlv(der_tag::kSequence, Tlv(der_tag::kInteger, "\x01") + ecdsa_with_sha256 +
                                    std::string(Load("ca").X509()->tbs.subject_encoded.view()) +
                                    utc(InDays(-1)) + utc(InDays(30)) +
                                    Tlv(der_tag::kSequence, list) + crl_number);
    pki_.Write("tbs.der", tbs);
    pki_.Run("openssl dgst -sha256 -sign ca.key -out tbs.sig tbs.der");
    // The signed bytes are reused unchanged, as re-encoding could break the signature. The zero
    // byte is the BIT STRING's count of unused bits.
    return Tlv(der_tag::kSequence,
               tbs + ecdsa_with_sha256 + Tlv(der_tag::kBitString, '\0' + pki_.Read("tbs.sig")));
  }

  Certificate leaf_;
};

TEST_F(RevocationBounds, RefusesOcspAnswersTooLargeToHold) {
  const std::string answer = pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf"));
  OneCopyDownloader downloader;
  validator_.SetServices(this, &downloader);
  validator_.settings().trust_sources = tsManual;
  validator_.settings().full_chain_validation = false;
  // With caching off, a case can't be answered from revocation data kept by an earlier one.
  validator_.settings().cache_revocation_info = false;
  validator_.AddTrustedCertificate(Load("ca"));
  // The first case makes 1,048,576 copies, about 100 MB if an answer takes some 100 bytes; the
  // second goes just one over the limit on count. Each must fail with its own message.
  const struct {
    const char* name;
    size_t copies;
    const char* text;
  } kCases[] = {
      {"of 100 MB", (size_t{100} << 20) / 100, "The OCSP response is too large."},
      {"of 1,001 answers", OcspResponse::kMaxSingleResponses + 1,
       "The OCSP response holds too many single responses."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    downloader.body = WithCopiesOfItsAnswer(answer, c.copies);
    const size_t size = downloader.body.size();
    const TrimmedGrowth trimmed;
    const PeakGrowth growth;
    const double start = CpuSeconds();
    const ChainVerdict verdict = Check(rcAnyOCSP);
    const double seconds = CpuSeconds() - start;
    // The downloader's copy is subtracted, so 104 MB of growth for a 100 MB body leaves 4 MB. The
    // casts keep the subtraction signed, and a growth smaller than the body counts as 0.
    const int64_t beyond = std::max<int64_t>(growth.bytes() - static_cast<int64_t>(size), 0);
    std::printf("  OCSP answer %s (%zu bytes): %.3f s of CPU, %lld KB beyond its copy\n", c.name,
                size, seconds, static_cast<long long>(beyond >> 10));
    // Only this bit is tested; the verdict may carry others.
    EXPECT_EQ(verdict.details & 16, 16);
    EXPECT_CONTAINS(error_text_, c.text);
    EXPECT_LT(seconds, 2.0);
    if (growth.measurable()) {
      EXPECT_LT(beyond, kHostileGrowthBound);
    }
  }

  // The real one still serves.
  Restart();
  validator_.AddTrustedCertificate(Load("ca"));
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(Check(rcAnyOCSP), kValid) << error_text_.view();
}

TEST_F(RevocationBounds, HoldsAMillionEntryCrlWithinTwiceItsSize) {
  constexpr size_t kEntries = 1000000;
  const std::string crl = MillionEntryCrl(kEntries);
  const size_t size = crl.size();

  // This copy exists before the baseline is taken and is then moved into the parser, so it isn't
  // counted as growth. `crl` stays intact for serving later.
  ByteString der(crl);
  const TrimmedGrowth trimmed;
  const PeakGrowth growth;
  double start = CpuSeconds();
  SharedCrl parsed;
  // A failure must end the test here, since `parsed` is dereferenced below.
  ASSERT_OK(CertificateRevocationList::Parse(std::move(der), parsed));
  const double parse_seconds = CpuSeconds() - start;
  // The CRL keeps the bytes it was handed; what it adds is the growth.
  const int64_t added = growth.bytes();
  ASSERT_TRUE(parsed->Find(*leaf_.X509()).has_value());

  network_.Serve(kCrlUrl, crl);
  start = CpuSeconds();
  // A revoked verdict shows that the list was accepted and the leaf found in it, so the time
  // covers a complete check.
  EXPECT_EQ(Check(rcAnyCRL), kRevoked) << error_text_.view();
  const double check_seconds = CpuSeconds() - start;

  std::printf(
      "  CRL of %zu entries, %zu bytes: parsed in %.2f s of CPU with %lld KB added (%.2f "
      "of its size held in all); a revocation check through it %.2f s\n",
      kEntries, size, parse_seconds, static_cast<long long>(added >> 10),
      1.0 + static_cast<double>(added) / static_cast<double>(size), check_seconds);
  if (growth.measurable()) {
    // The input plus less than its own size again stays under twice the size: for 27 MB, 9 MB
    // added would print as 1.33.
    EXPECT_LT(added, static_cast<int64_t>(size));
  }
  EXPECT_LT(parse_seconds, 2.0 * kSanitizerSlowdown);
  EXPECT_LT(check_seconds, 2.0 * kSanitizerSlowdown);
}

}  // namespace
}  // namespace vellumark::test
