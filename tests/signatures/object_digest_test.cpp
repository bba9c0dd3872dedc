/*
 * Checks the digests of PDF objects against expected values spelled out as nested hex: first
 * single objects through ObjectSerializer, then a whole document through ComputeObjectDigest. H
 * hashes bytes given in hex, so the digest of an inner form can be joined into the bytes of an
 * outer one.
 */
#include "signatures/object_digest.h"

#include "document/fixtures.h"
#include "signatures/object_serializer.h"

namespace vellumark::test {
namespace {

/// The SHA-1 digest of bytes in hexadecimal, in hexadecimal, so that forms can be nested.
std::string H(const std::string& hex) {
  return ToHex(Digest::Hash(DigestAlgorithm::kSha1, FromHex(hex)));
}

// A type byte, then four bytes, high byte first: 01 and 00000001 for the number 1. A name has its
// length there and its bytes after, so /A is 04, 00000001, 41.
const std::string kOne = "0100000001", kTwo = "0100000002", kZero = "0100000000";
const std::string kA = "040000000141", kB = "040000000142";

TEST(ObjectDigest, SerializesEachKindOfObject) {
  const std::pair<std::string, std::string> kCases[] = {
      {"-2.5", "02fffffffd"},
      {"true", "0301"},
      {"/#41", kA},
      {"(abc)", "0500000003616263"},
      {"()", ""},
      {"[1 2]", H("0700000002" + H(kOne + kTwo))},
      {"<</B 1/A 2>>", H("0600000002" + H(kA + kTwo + kB + kOne))},
      {"<</A 1/#E9 2>>", H("0600000002" + H("0400000001e9" + kTwo + kA + kOne))},
      {"<</A 4 0 R>>", H("0600000001" + H(kA + H("06ffffffff")))},
      {"[4 0 R]", H("0700000001" + H(H("07ffffffff")))},
      {"<</Length 2/Resources/A>>stream\nab\nendstream",
       H("0800000001" + H("0400000006" + ToHex("Length") + kTwo) + "000000026162") + kA},
  };
  // Keys are expected in the order of signed bytes: A before B however they are written, but E9
  // (-23) before A (65). The case is object 4 itself, so 4 0 R inside it leads back to it and is
  // expected as the count ffffffff.
  for (const auto& [text, form] : kCases) {
    LoadedPdf pdf(OnePage("", "", {text}));
    PdfObject* object = nullptr;
    ASSERT_OK(pdf.Resolve(4, object));
    ObjectSerializer serializer(DigestAlgorithm::kSha1);
    Digest digest = serializer.NewDigest();
    ASSERT_OK(serializer.DigestObject(digest, object)) << text;
    EXPECT_EQ(ToHex(digest.Final()), H(form)) << text;
  }
}

TEST(ObjectDigest, CoversPagesAndFields) {
  Engine engine(OnePage("/AcroForm<</Fields[4 0 R]>>", "/Annots[4 0 R 5 0 R]",
                        {"<</Subtype/Widget/T(A)/FT/B/Ff 3/F 132>>", "<</Subtype/Text/Name/A>>"}));
  const auto digest_of = [&](TransformMethod method, int permissions) {
    SignatureReference reference;
    reference.transform_method = method;
    reference.digest_method = ReferenceDigest::kSha1;
    reference.permissions = permissions;
    reference.fields = {"A"};
    ByteString digest;
    EXPECT_OK(ComputeObjectDigest(engine.document, reference, digest)) << engine.error_text();
    return ToHex(digest);
  };
  const std::string none = H("");
  const std::string box = H("0700000004" + H(kZero + kZero + "0100000264" + "0100000318"));
  const std::string page = H(box + box + H("0600000000" + none) + "00" + "00");
  // Ff 3 is expected as 2 and F 132 as 4: bits 1 and 128 do not enter the digest.
  const std::string field = H("050000000141" + kB + "00" + kTwo + "0100000004");
  const std::string head = H("04000006" + ToHex("DocMDP")) + none + none + page;
  const std::string tail = field + none + none + none;

  // Permission 2 brings the text annotation into the digest; permission 3 leaves it out.
  EXPECT_EQ(digest_of(TransformMethod::kDocMdp, 2), H(head + H(kZero + kA) + tail));
  EXPECT_EQ(digest_of(TransformMethod::kDocMdp, 3), H(head + tail));
  EXPECT_EQ(digest_of(TransformMethod::kFieldMdp, 2), H(field + none));
}

}  // namespace
}  // namespace vellumark::test
