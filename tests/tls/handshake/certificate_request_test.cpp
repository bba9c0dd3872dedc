/*
 * Checks the bytes a server writes for a CertificateRequest and how a client reads one, at TLS 1.2
 * and below and at TLS 1.3. The writer tests compare whole messages, header included, while the
 * readers get bare bodies. TLS 1.2 bodies are spelled out in hex, and TLS 1.3 bodies come from a
 * small builder that computes the nested lengths.
 */
#include "tls/handshake/certificate_request.h"

#include <gtest/gtest.h>

#include "support/expect.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

/// A TLS 1.3 CertificateRequest body with an empty context and the given extensions, each a
/// type and a list of uint16 values.
std::string Body13(const std::vector<std::pair<int, std::vector<int>>>& extensions) {
  std::string block;
  for (const auto& [type, values] : extensions) {
    std::string list;
    for (const int value : values)
      list += {static_cast<char>(value >> 8), static_cast<char>(value)};
    // The extension's length also covers the list's own two-byte length: one value gives a list of
    // 2 and a body of 4.
    const size_t body = list.size() + 2;
    block += {static_cast<char>(type >> 8),        static_cast<char>(type),
              static_cast<char>(body >> 8),        static_cast<char>(body),
              static_cast<char>(list.size() >> 8), static_cast<char>(list.size())};
    block += list;
  }
  // The leading zero byte is the length of the empty context. It needs the count constructor,
  // since a "\0" literal would convert to an empty string.
  return std::string(1, '\0') +
         std::string{static_cast<char>(block.size() >> 8), static_cast<char>(block.size())} + block;
}

TEST(CertificateRequest, ServerWritesTheFixedRequests) {
  EXPECT_EQ(ToHex(CertificateRequest::Write12(0x0303)),
            "0d00000b020102000404010202"
            "0000");
  // Below TLS 1.2 there is no list of signature pairs, so the body shrinks from 11 bytes to 5.
  EXPECT_EQ(ToHex(CertificateRequest::Write12(0x0302)),
            "0d000005020102"
            "0000");
  const int schemes[] = {0x0804, 0x0403};
  EXPECT_EQ(ToHex(CertificateRequest::Write13("", schemes)), "0d00000d00000a000d0006000408040403");
}

TEST(CertificateRequest, Tls12ClientKeepsTheListedPairs) {
  std::vector<int> pairs;
  ASSERT_OK(
      CertificateRequest::Read12(FromHex("02 01 40 0006 0401 0503 0203 0000"), 0x0303, pairs));
  EXPECT_EQ(pairs, (std::vector<int>{0x0401, 0x0503, 0x0203}));
  ASSERT_OK(CertificateRequest::Read12(FromHex("01 01 0002 0401 0005 0003 ffffff"), 0x0303, pairs))
      << "the authorities are read whole, not looked at";
  EXPECT_EQ(pairs, (std::vector<int>{0x0401}));
  // A length that does not end where it says, in any of the three lists or behind them.
  for (const char* body :
       {"01 01 0002 0401 0003 ffffff", "01 01 0003 0401 00 0000", "02 01 0002 0401 0000",
        "01 01 0002 0401 0000 00", "01 01 0002 0401 0004 0003 ffffff"}) {
    // In the third body the count 2 swallows the first byte of the next length, which then reads
    // as 0x0204, far beyond the end.
    EXPECT_EQ(CertificateRequest::Read12(FromHex(body), 0x0303, pairs), error::kNotEnoughData)
        << body;
  }
  // The two zero bytes are the empty authorities here, not a pair list, and pairs left from an
  // earlier call must not survive.
  ASSERT_OK(CertificateRequest::Read12(FromHex("01 01 0000"), 0x0302, pairs));
  EXPECT_TRUE(pairs.empty());
  EXPECT_FALSE(CertificateRequest::Read12(FromHex("05 01 02"), 0x0303, pairs).ok());
  EXPECT_FALSE(CertificateRequest::Read12(FromHex("01 01 0008 0401"), 0x0303, pairs).ok());
}

TEST(CertificateRequest, Tls13ClientChoosesFromSignatureAlgorithmsOnly) {
  // 0x0805 is usable, so a choice wrongly taken from extension 50 would show up in the cases
  // below.
  const std::vector<int> rsa = {0x0804, 0x0805, 0x0806};
  const struct {
    const char* name;
    std::vector<std::pair<int, std::vector<int>>> extensions;
    std::vector<int> usable;
    int scheme;
    int alert;
  } kCases[] = {
      {"peer order, usable only", {{13, {0x0403, 0x0804}}}, rsa, 0x0804, 0},
      {"PKCS#1 only", {{13, {0x0401, 0x0501}}}, rsa, -1, 109},
      {"empty list", {{13, {}}}, rsa, -1, 109},
      {"cert list first", {{50, {0x0805}}, {13, {0x0804}}}, rsa, 0x0804, 0},
      {"cert list last", {{13, {0x0804}}, {50, {0x0805}}}, rsa, 0x0804, 0},
      {"cert list without PSS", {{50, {0x0401}}, {13, {0x0804}}}, rsa, 0x0804, 0},
      {"no extensions", {}, rsa, -1, 0},
      {"own certificate admits nothing", {{13, {0x0804}}}, {}, -1, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CertificateRequest::Request13 request;
    // Finding no scheme still returns success; the outcome is in the request, as with 0x0401 and
    // 0x0501, which give scheme -1 and alert 109.
    ASSERT_OK(CertificateRequest::Read13(Body13(c.extensions), c.usable, request));
    EXPECT_EQ(request.scheme, c.scheme);
    EXPECT_EQ(request.alert, c.alert);
  }

  CertificateRequest::Request13 request;
  ASSERT_OK(CertificateRequest::Read13(Body13({{47, {0x0001}}, {13, {0x0804}}}), rsa, request));
  EXPECT_EQ(request.unknown_extensions, (std::vector<int>{47}));
  EXPECT_EQ(request.scheme, 0x0804);
  EXPECT_FALSE(CertificateRequest::Read13(FromHex("00"), rsa, request).ok())
      << "the extension block is required";
}

}  // namespace
}  // namespace vellumark
