/*
 * Checks the conversions between DER and the texts people read or type: distinguished names,
 * alternative names, key usage, times and OIDs. Inputs are mostly tables of literal DER, built
 * with the small helpers for attributes and names, next to the expected text or error. Conversions
 * that can be undone are run in both directions. Comparing names is tested at three levels:
 * NormalizeDistinguishedName on text, FindSubject on a list of subjects, and NamesMatch on DER.
 */
#include <optional>

#include "asn1/der/der_fields.h"
#include "x509/distinguished_name.h"
#include "x509/helpers.h"
#include "x509/oid_names.h"
#include "x509/time_text.h"

namespace vellumark::test {
namespace {

using namespace std::string_literals;

// Builds one attribute, a SEQUENCE of type and value. All lengths come from Tlv, so everything
// nested must stay below 128 octets.
std::string Pair(const char* oid_hex, int tag, const std::string& value) {
  return Tlv(0x30, Tlv(6, FromHex(oid_hex)) + Tlv(tag, value));
}

// Wraps a single attribute in its SET and the outer SEQUENCE, which makes a complete Name; 550403
// is the OID 2.5.4.3.
std::string CommonName(int tag, const std::string& value) {
  return Tlv(0x30, Tlv(0x31, Pair("550403", tag, value)));
}

TEST(Names, ReadAndWriteTheSameDer) {
  // The writer picks the narrowest string type: PrintableString (0x13) if its characters suffice,
  // else UTF8String (0x0C), as for the quotation mark. Text that is not valid UTF-8 is taken as
  // one character an octet and becomes a BMPString (0x1E), so EB turns into 00EB. E is written as
  // IA5String (0x16), and a type without a short name keeps its dotted OID.
  const struct {
    std::string text;
    std::string der;
  } kCases[] = {
      {"", FromHex("3000")},
      {"CN=abc", CommonName(0x13, "abc")},
      {"CN=\"a,b\"", CommonName(0x13, "a,b")},
      {"CN=\" a\"", CommonName(0x13, " a")},
      {"CN=\"a\\\",b\"", CommonName(0x0C, "a\",b")},
      {"CN=Zo\xC3\xAB", CommonName(0x0C, "Zo\xC3\xAB")},
      {"CN=Zo\xEB", CommonName(0x1E, FromHex("005a006f00eb"))},
      {"E=a@b", Tlv(0x30, Tlv(0x31, Pair("2a864886f70d010901", 0x16, "a@b")))},
      {"S=x, 2.5.4.65=y",
       Tlv(0x30, Tlv(0x31, Pair("550408", 0x13, "x")) + Tlv(0x31, Pair("550441", 0x13, "y")))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ByteString text;
    EXPECT_OK(X509Codec::NameDerToText(c.der, text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ToHex(Encoded(X509Codec::DnTextToDer, c.text)), ToHex(c.der));
  }
}

TEST(Names, ShowWhatTheyCannotWrite) {
  // These are tested for reading only. A NUL inside a value appears as \00, so the rest of the
  // name stays visible; the s suffix keeps it in the literal. BMPString characters beyond one
  // octet come out as UTF-8, and the attributes of a multi-valued RDN are joined by a blank.
  const struct {
    std::string der;
    std::string text;
  } kCases[] = {
      {CommonName(0x0C, "bank.example\0.evil"s), "CN=bank.example\\00.evil"},
      {CommonName(0x1E, FromHex("0416 0061")), "CN=\xD0\x96\x61"},
      {Tlv(0x30, Tlv(0x31, Pair("550403", 0x13, "a") + Pair("55040b", 0x13, "b"))), "CN=a OU=b"},
  };
  for (const auto& c : kCases) {
    ByteString text;
    EXPECT_OK(X509Codec::NameDerToText(c.der, text));
    EXPECT_EQ(text, c.text);
  }
}

TEST(Names, RefuseBadInput) {
  ByteString text;
  // Three octets cannot be a BMPString, which takes two for each character.
  EXPECT_EQ(X509Codec::NameDerToText(CommonName(0x1E, "odd"), text), error::kDerMalformed);
  // D800 is the first half of a surrogate pair with no second half.
  EXPECT_EQ(X509Codec::NameDerToText(CommonName(0x1E, FromHex("d800")), text),
            error::kInvalidEncoding);
  // The attribute ends after its type, with no value.
  EXPECT_EQ(X509Codec::NameDerToText(FromHex("3009 3107 3005 0603550403"), text),
            error::kDerIncomplete);
  DerBuffer out;
  // The writer knows the state as S. A type it does not know fails the whole name and is not left
  // out.
  EXPECT_EQ(X509Codec::DnTextToDer("CN=a, ST=b", out), error::kDerEncode);
}

TEST(Names, HaveOneCanonicalForm) {
  const char* const kCases[][2] = {
      {"cn = Alice , o=Example", "CN=Alice,O=Example"},
      {"O=Example,OID.2.5.4.3=Alice", "CN=Alice,O=Example"},
      {"oid.2.5.4.3=Alice", "OID.2.5.4.3=Alice"},
      {"title=Dr,2.5.4.8=Bavaria,emailAddress=x", "E=x,ST=Bavaria,T=Dr"},
      {"OU=b,OU=a", "OU=a,OU=b"},
      {"O=x,CN=,L=", "CN=,L=,O=x"},
      {"O=\"a, \\\"b\", CN=c\\,d", "CN=c\\,d,O=\"a, \\\"b\""},
      {" CN=a OU=b ", "CN=a OU=b"},
      {"CN=\"open", "CN=\"open"},
      {"Alice", "Alice"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(X509Codec::NormalizeDistinguishedName(c[0]), c[1]);
}

TEST(Names, SelectorPrefersAnEqualSubject) {
  // The expected numbers below are positions in this list. The first entry is empty so that the
  // selectors * and the empty text must skip it and give 1. The last literal is split because the
  // e would otherwise be read as part of the hex escape.
  const StringArray subjects = {"",
                                "CN=a OU=b",
                                "CN=Bobby",
                                "CN=Alice, O=X",
                                "CN=Bob",
                                "CN=J\xC3\xBCrgen M\xC3\xBCller, O=B\xC3\xBCro \xC3\x84rzte",
                                "CN=Stra\xC3\x9F"
                                "e"};
  // Selected as names compare (RFC 4518): case folded in full, in NFC or NFD alike.
  const std::pair<const char*, int> kCases[] = {
      {"*", 1},
      {"", 1},
      {"o=x, cn=alice", 3},
      {"ali", 3},
      {"bob", 2},
      {"CN=Bob", 4},
      {"CN=Carol", -1},
      {"CN=a OU=c", -1},
      {"CN=J\xC3\x9CRGEN M\xC3\x9CLLER, O=B\xC3\x9CRO \xC3\x84RZTE", 5},
      {"O=B\xC3\x9CRO \xC3\x84RZTE, CN=J\xC3\x9CRGEN M\xC3\x9CLLER", 5},
      {"M\xC3\x9CLLER", 5},
      {"MU\xCC\x88LLER", 5},
      {"MULLER", -1},
      {"M\xC3\xBC", 5},
      {"Mu", -1},
      {"CN=STRASSE", 6}};
  // An equal subject wins over an earlier partial match: CN=Bob gives 4, though Bobby at 2
  // contains it, while plain bob gives 2. The order of the parts does not matter. Mu finds
  // nothing, since a letter must not match the base of an accented one even when that is stored as
  // two characters; -1 means no match.
  for (const auto& c : kCases) {
    EXPECT_EQ(X509Codec::FindSubject(subjects, c.first), c.second) << c.first;
  }
}

/// A Name of these RDNs, each a SET of the attributes given.
std::string NameOf(std::initializer_list<std::string> rdns) {
  std::string content;
  // One string may hold several attributes in a row, such as Cn("a") + Ou("b"), which then form a
  // single multi-valued RDN.
  for (const std::string& rdn : rdns) content += Tlv(0x31, rdn);
  return Tlv(0x30, content);
}
// These three give a bare attribute, to be wrapped by NameOf. The default tag 0x0C is UTF8String;
// the tests pass others to check that the string type does not decide the match.
std::string Cn(const std::string& value, int tag = 0x0C) { return Pair("550403", tag, value); }
std::string O(const std::string& value, int tag = 0x0C) { return Pair("55040a", tag, value); }
std::string Ou(const std::string& value, int tag = 0x0C) { return Pair("55040b", tag, value); }

// RFC 5280 section 7.1 with the string preparation of RFC 4518 sections 2.2 to 2.6. A character
// with no preparation is kept as it stands and the rest prepared; where the RFC leaves the match
// undefined, kAlike also takes names equal once such characters are left out.
TEST(Names, MatchAsRfc5280ComparesThem) {
  // Each row isolates one rule. The order of RDNs counts, but the order of attributes within one
  // does not. Strings are compared by their characters whatever their type, while a value that is
  // no string (tag 0x04) is compared by its octets, so there A and a differ. Input that is no Name
  // at all matches only the same octets.
  const struct {
    const char* name;
    std::string a, b;
    bool match;
    // Rows with four values expect the same answer in both modes. Only rows with characters that
    // have no preparation need the fifth.
    bool alike = match;
  } kCases[] = {
      {"case", NameOf({O("CRL7"), Cn("Root A")}), NameOf({O("crl7"), Cn("ROOT a")}), true},
      {"RDNs in another order", NameOf({O("CRL7"), Cn("Root A")}),
       NameOf({Cn("Root A"), O("CRL7")}), false},
      {"spaces at the ends and a run inside", NameOf({O("CRL7"), Cn("Root A")}),
       NameOf({O(" CRL7"), Cn("Root   A ")}), true},
      {"a space that is not there", NameOf({Cn("Root A")}), NameOf({Cn("RootA")}), false},
      {"PrintableString and UTF8String", NameOf({O("CRL7", 0x13), Cn("Root A", 0x13)}),
       NameOf({O("crl7"), Cn("root a")}), true},
      {"BMPString, IA5String and TeletexString",
       NameOf({Cn(FromHex("005a006f00eb"), 0x1E), O("X", 0x16), Ou("\xE9t\xE9", 0x14)}),
       NameOf({Cn("zO\xC3\x8B"), O("x"), Ou("\xC3\x89T\xC3\x89")}), true},
      {"another value", NameOf({Cn("Root A")}), NameOf({Cn("Root B")}), false},
      {"another type", NameOf({Cn("x")}), NameOf({Ou("x")}), false},
      {"an RDN more", NameOf({O("CRL7"), Cn("Root A")}), NameOf({O("CRL7")}), false},
      {"a multi-valued RDN as a set", NameOf({Cn("a") + Ou("B")}), NameOf({Ou("b") + Cn("A")}),
       true},
      {"a multi-valued RDN and two RDNs", NameOf({Cn("a") + Ou("b")}), NameOf({Cn("a"), Ou("b")}),
       false},
      {"an attribute more in an RDN", NameOf({Cn("a") + Ou("b")}), NameOf({Cn("a")}), false},
      {"empty names", FromHex("3000"), FromHex("3000"), true},
      {"an empty name and another", FromHex("3000"), NameOf({Cn("a")}), false},
      {"an empty value and spaces", NameOf({Cn("")}), NameOf({Cn("   ")}), true},
      {"Greek and Cyrillic capitals",
       NameOf({Cn("\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91"), O("\xD0\x9C\xD0\x98\xD0\xA0")}),
       NameOf({Cn("\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"), O("\xD0\xBC\xD0\xB8\xD1\x80")}),
       true},
      {"sharp s",
       NameOf({O("Stra\xC3\x9F"
                 "e")}),
       NameOf({O("STRASSE")}), true},
      {"a soft hyphen and a no-break space",
       NameOf({Cn("Ro\xC2\xADot\xC2\xA0"
                  "A")}),
       NameOf({Cn("Root A")}), true},
      {"broken UTF-8, written alike", NameOf({Cn("\xFF"), O("x")}), NameOf({Cn("\xFF"), O("X")}),
       true},
      {"broken UTF-8 and a PrintableString of the same octets", NameOf({Cn("\xFF")}),
       NameOf({Cn("\xFF", 0x13)}), false},
      {"a value that is no string, by its octets", NameOf({Cn("A", 0x04)}), NameOf({Cn("a", 0x04)}),
       false},
      {"private use, in another case", NameOf({Cn("a\xEE\x80\x80")}), NameOf({Cn("A\xEE\x80\x80")}),
       true},
      {"private use, in a BMPString", NameOf({Cn(FromHex("0052e000"), 0x1E)}),
       NameOf({Cn("r\xEE\x80\x80")}), true},
      {"another private use character", NameOf({Cn("a\xEE\x80\x80")}),
       NameOf({Cn("A\xEE\x80\x81")}), false, true},
      {"a noncharacter left out", NameOf({Cn("Root \xEF\xB7\x90 A")}), NameOf({Cn("ROOT A")}),
       false, true},
      {"a noncharacter, another letter", NameOf({Cn("Root \xEF\xB7\x90 A")}),
       NameOf({Cn("ROOT B")}), false, false},
      // Section 2.3 normalizes to NFKC, and section 2.2 folds by the full case folding.
      {"NFD and NFC", NameOf({O("Bo\xCC\x88se AG")}), NameOf({O("B\xC3\xB6se AG")}), true},
      {"NFD of another letter", NameOf({O("Bo\xCC\x88se AG")}), NameOf({O("B\xC3\xBCse AG")}),
       false},
      {"fullwidth", NameOf({O("\xEF\xBC\xA5\xEF\xBD\x96\xEF\xBD\x89\xEF\xBD\x8C Org")}),
       NameOf({O("evil org")}), true},
      {"a ligature",
       NameOf({O("E\xEF\xAC\x80"
                 "ect Org")}),
       NameOf({O("EFFECT ORG")}), true},
      {"a ligature of other letters",
       NameOf({O("E\xEF\xAC\x81"
                 "ect Org")}),
       NameOf({O("Effect Org")}), false},
      {"Latin Extended-B, Vietnamese and Cyrillic past U+04BF",
       NameOf({O("\xC8\x98TEFAN SRL"), Cn("\xC6\xAF"), Ou("\xD3\x90")}),
       NameOf({O("\xC8\x99tefan srl"), Cn("\xC6\xB0"), Ou("\xD3\x91")}), true},
      {"S with comma below and with cedilla", NameOf({O("\xC8\x98TEFAN SRL")}),
       NameOf({O("\xC5\x9Etefan srl")}), false},
      {"marks written in either order", NameOf({Cn("\xE1\xBB\xB1")}),
       NameOf({Cn("U\xCC\xA3\xCC\x9B")}), true},
      {"unassigned, in another case", NameOf({Cn("a\xF3\xA0\x80\x80")}),
       NameOf({Cn("A\xF3\xA0\x80\x80")}), true},
      {"assigned after the tables, in a UniversalString",
       NameOf({Cn(FromHex("00000052000313500000004100000020"), 0x1C)}),
       NameOf({Cn("r\xF0\xB1\x8D\x90"
                  "a")}),
       true},
      {"assigned after the tables, left out", NameOf({Cn("Root \xF0\xB1\x8D\x90 A")}),
       NameOf({Cn("root a")}), false, true},
      {"no Name, the same octets", "garbage", "garbage", true},
      {"no Name and an empty one", "", FromHex("3000"), false},
      {"an RDN that is not a SET", Tlv(0x30, Tlv(0x30, Cn("a"))), NameOf({Cn("A")}), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both orders are tested, because the two sides may differ in string type or number of
    // attributes, and the answer must not depend on which is given first.
    EXPECT_EQ(X509Codec::NamesMatch(c.a, c.b), c.match);
    EXPECT_EQ(X509Codec::NamesMatch(c.b, c.a), c.match);
    using enum X509Codec::UndefinedMatch;
    // Take "Root U+FDD0 A" against "ROOT A". By default the noncharacter is kept and the names
    // differ. With kAlike it is left out, the two blanks around it shrink to one, and the names
    // are equal. Against "ROOT B" the last letter still differs, so kAlike does not help.
    EXPECT_EQ(X509Codec::NamesMatch(c.a, c.b, kAlike), c.alike);
    EXPECT_EQ(X509Codec::NamesMatch(c.b, c.a, kAlike), c.alike);
  }
}

TEST(GeneralNames, GoToDerAndBack) {
  // The lambda is needed because EncodeSubjectAltName takes a third, optional argument, and
  // default arguments are lost when a function is passed as a template parameter.
  const auto encode = [](std::string_view text, DerBuffer& out) {
    return X509Codec::EncodeSubjectAltName(text, out);
  };
  // The empty entry before the first comma is skipped, blanks are trimmed and the prefix may be in
  // any case, but the value keeps its own, as Upper shows.
  const std::string der = Encoded(
      encode, ",dns:alpha, ip:10.0.0.255, DNS:Upper, rid:1.2.3, dirname:CN=x, email:a, uri:b");
  // Context tags give the kind: 82 is DNS, 87 IP, 88 a registered ID, 81 mail and 86 a URI. The
  // directory name has the constructed tag A4 around a complete Name, because Name is a CHOICE and
  // cannot be tagged implicitly. The OID 1.2.3 is stored as 2a 03, its first octet being 40 * 1 +
  // 2.
  const std::string names =
      Tlv(0x30, Tlv(0x82, "alpha") + FromHex("87040a0000ff") + Tlv(0x82, "Upper") +
                    FromHex("88022a03") + Tlv(0xA4, CommonName(0x13, "x")) + Tlv(0x81, "a") +
                    Tlv(0x86, "b"));
  EXPECT_EQ(ToHex(der), ToHex(Tlv(0x30, FromHex("0603551d11") + Tlv(4, names))));

  ByteString text;
  // With true, each name has its prefix and commas stand without blanks, which gives the input
  // back in a uniform spelling.
  EXPECT_OK(X509Codec::GeneralNamesToText(names, text, true));
  EXPECT_EQ(text, "dns:alpha,ip:10.0.0.255,dns:Upper,rid:1.2.3,dirname:CN=x,email:a,uri:b");
  // Without prefixes, the values are joined by a comma and a blank. The entry of kind 5 has no
  // text form but keeps its place, hence the two commas in a row, and the NUL is shown as \00.
  EXPECT_OK(X509Codec::GeneralNamesToText(Tlv(0x30, Tlv(0x82, "a\0b"s) + FromHex("a500 810163")),
                                          text, false));
  EXPECT_EQ(text, "a\\00b, , c");

  // An address needs four decimal parts from 0 to 255. Too large, too few, not a number and
  // negative all fail.
  for (const char* bad : {"ip:300.1.2.3", "ip:1.2.3", "ip:1.2.3.x", "ip:1.2.3.-4"}) {
    DerBuffer out;
    EXPECT_EQ(X509Codec::EncodeSubjectAltName(bad, out), error::kFailed) << bad;
  }
}

// RFC 5280 section 4.2.1.6 forbids an empty GeneralNames, and a name dropped without a word is a
// name the certificate does not carry: each entry that cannot be written fails and says why.
TEST(GeneralNames, RefuseInWordsWhatCannotBeWritten) {
  // The status tells the kind of failure: a missing prefix or an empty list is kInvalidParameter,
  // a bad address kFailed, and characters that cannot be encoded kInvalidEncoding. A single bad
  // entry fails the whole list, as in the second case, whose first name is fine.
  const struct {
    const char* text;
    Status status;
    const char* why;
  } kCases[] = {
      {"host:a.example", error::kInvalidParameter,
       "The subject alternative name \"host:a.example\" has none of the prefixes email:, dns:, "
       "uri:, ip:, rid: and dirname:."},
      {"dns:a.example, www.example", error::kInvalidParameter,
       "The subject alternative name \"www.example\" has none of the prefixes email:, dns:, uri:, "
       "ip:, rid: and dirname:."},
      {" , ,", error::kInvalidParameter, "The subject alternative names give no name."},
      {"IP:1.2.3", error::kFailed, "The subject alternative name \"IP:1.2.3\" cannot be written."},
      {"uri:http://b\xC3\xBC"
       "cher.example/",
       error::kInvalidEncoding,
       "The subject alternative name \"uri:http://b\xC3\xBC"
       "cher.example/\" cannot be written."},
      {"dns:\xEE\x80\x80.example", error::kInvalidEncoding,
       "The subject alternative name \"dns:\xEE\x80\x80.example\" cannot be written."},
      {"email:j\xC3\xBCrgen", error::kInvalidEncoding,
       "The mailbox \"j\xC3\xBCrgen\" cannot be written: it is no UTF-8 address."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    DerBuffer out;
    ByteString why;
    // The reason goes into the optional last argument and quotes the entry as it was typed, prefix
    // included, so that users find it in a long list. For mail, only the mailbox is quoted.
    EXPECT_EQ(X509Codec::EncodeSubjectAltName(c.text, out, &why), c.status);
    EXPECT_EQ(why, c.why);
  }
}

TEST(KeyUsage, TakesOnlyTheFirstOctet) {
  int bits = 0;
  // The BIT STRING has 7 unused bits and two octets of flags. 08 is key agreement; the 80 after it
  // would be decipherOnly, which is dropped.
  EXPECT_OK(X509Codec::ParseKeyUsage(FromHex("0303 07 0880"), bits));
  EXPECT_EQ(X509Codec::KeyUsageToText(bits), "Key Agreement");
  // Names are recognized whatever their case and even without a separator between them. Digital
  // signature is 0x80, certificate signing 0x04 and CRL signing 0x02, together 0x86.
  EXPECT_EQ(ToHex(X509Codec::EncodeKeyUsage(
                X509Codec::KeyUsageFromNames("CRL signing;digital Signature certificate signing"))),
            "040403020086");
}

TEST(Times, AreReadAsUtc) {
  // Tag 23 is UTCTime, whose two-digit years run from 1950 to 2049, and 24 is GeneralizedTime. An
  // offset is subtracted to reach UTC, so 00:30 at +0100 becomes 23:30 on the day before, here in
  // the previous year. Missing seconds count as 00 and fractions are cut off. An offset of hours
  // only, a date without a time and any other tag are refused.
  const struct {
    uint8_t tag;
    const char* content;
    // A null pointer marks input that must be refused.
    const char* text;
  } kCases[] = {
      {23, "491231235959Z", "20491231235959"},
      {23, "500101000000Z", "19500101000000"},
      {24, "20250101120000.123456Z", "20250101120000"},
      {24, "202501011200Z", "20250101120000"},
      {24, "20250101003000+0100", "20241231233000"},
      {24, "20250101120000.5-0130", "20250101133000"},
      {24, "20250101120000+01", nullptr},
      {24, "20250101", nullptr},
      {4, "20250101120000Z", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    ByteString text;
    // The function receives the content without its header, so the tag has to be passed separately
    // to tell the two formats apart.
    EXPECT_EQ(X509Codec::AsnTimeToText(c.content, text, c.tag),
              c.text ? Status::Ok() : error::kDerMalformed);
    // After a failure the text is empty, so a caller never sees half a time.
    EXPECT_EQ(text, c.text ? c.text : "");
  }
  // Writing follows the same range: 1950 to 2049 goes out as UTCTime, and the years on either side
  // as GeneralizedTime with four digits.
  EXPECT_EQ(Encoded(X509Codec::TimeTextToDer, "20491231235959"), Tlv(23, "491231235959Z"));
  EXPECT_EQ(Encoded(X509Codec::TimeTextToDer, "20500101000000"), Tlv(24, "20500101000000Z"));
  EXPECT_EQ(Encoded(X509Codec::TimeTextToDer, "19491231235959"), Tlv(24, "19491231235959Z"));
}

// As instants, times are read as ASN.1 defines them: fields out of range and stray text are
// refused, and a fraction is kept.
TEST(Times, AreReadAsInstantsOnlyWhenWellFormed) {
  // Counted in milliseconds since 1970, so years before that are negative, as in the case of 1950.
  constexpr int64_t kNoon = 1735732800'000;  // 2025-01-01 12:00:00 UTC
  const struct {
    uint8_t tag;
    const char* content;
    std::optional<int64_t> millis;
  } kCases[] = {
      {24, "20250101120000.5Z", kNoon + 500}, {23, "250101120000Z", kNoon},
      {23, "500101000000Z", -631152000'000},  {24, "20250101130000+0100", kNoon},
      {24, "20251301120000Z", std::nullopt},  {24, "20250101120000Zx", std::nullopt},
      {4, "20250101120000Z", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    // Unlike AsnTimeToText, ReadTime takes a whole element and learns the tag from its header.
    const std::string der = Tlv(c.tag, c.content);
    DerFields fields;
    ASSERT_OK(fields.OpenContent(der));
    DateTime time;
    EXPECT_EQ(X509Codec::ReadTime(fields, time), c.millis ? Status::Ok() : error::kDerMalformed);
    // For refused input both sides become 0, so the content of time after an error is not tested.
    EXPECT_EQ(c.millis ? time.millis : 0, c.millis.value_or(0));
  }
}

TEST(OidNames, PassUnknownTextsThrough) {
  EXPECT_EQ(X509Codec::OidToName("1.2.840.113549.1.1.11"), "RSA_SHA256RSA");
  EXPECT_EQ(X509Codec::OidToName("1.2.840.10045.4.3.2"), "ECDSA_SHA256");
  EXPECT_EQ(X509Codec::OidToName("1.2.840.10045.2.1"), "IdEcPublicKey");
  EXPECT_EQ(X509Codec::OidToName("1.2.3"), "1.2.3");
  // The lookup knows more than hashes: a cipher name is translated too. A name it does not know is
  // handed back unchanged, so a caller has to check whether it really got an OID.
  EXPECT_EQ(X509Codec::HashOidFromName("AESGCM"), "2.16.840.1.101.3.4.1.6");
  EXPECT_EQ(X509Codec::HashOidFromName("sha3-256"), "sha3-256");
  // The bare digest OIDs of SHA-1 and MD5, and DSA with SHA-1, have a name but no number.
  constexpr int kNone = -1;
  // Both signature OIDs and bare digest OIDs are accepted. For an unknown OID the digest column
  // repeats the OID itself, so a text in that column does not prove that a digest was found; only
  // the number -1 shows it.
  const struct {
    const char* oid;
    const char* digest;
    int provider_number;
  } kSignatures[] = {
      {"1.2.840.10045.4.3.3", "SHA384", 30},
      {"1.2.840.10045.4.1", "SHA1", 23},
      {"1.3.14.3.2.29", "SHA1", 23},
      {"1.2.840.113549.1.1.2", "MD2", 33},
      {"1.2.840.113549.1.1.3", "MD4", 32},
      {"1.2.840.113549.1.1.4", "MD5", 24},
      {"1.2.840.113549.1.1.13", "SHA512", 27},
      {"1.2.840.113549.1.1.14", "SHA224", 26},
      {"1.2.840.10040.4.3", "SHA1", kNone},
      {"2.16.840.1.101.3.4.2.4", "SHA224", 26},
      {"2.16.840.1.101.3.4.2.1", "SHA256", 25},
      {"1.2.840.113549.2.5", "MD5", kNone},
      {"1.3.14.3.2.26", "SHA1", kNone},
      {"2.16.840.1.101.3.4.3.2", "2.16.840.1.101.3.4.3.2", kNone},
      {"1.2.840.113549.1.1.10", "1.2.840.113549.1.1.10", kNone},
      {"", "", kNone},
  };
  for (const auto& c : kSignatures) {
    SCOPED_TRACE(c.oid);
    EXPECT_EQ(X509Codec::DigestNameFromSignatureOid(c.oid), c.digest);
    EXPECT_EQ(static_cast<int>(X509Codec::CryptoAlgorithmFromSignatureOid(c.oid)),
              c.provider_number);
    const std::optional<DigestAlgorithm> digest = X509Codec::DigestAlgorithmFromSignatureOid(c.oid);
    // The enumerators of DigestAlgorithm lie 23 below the provider's numbers: SHA1 is 0 for 23,
    // and SHA384 is 7 for 30. Reordering that enumeration would break this. An absent digest has
    // to coincide with an absent number.
    EXPECT_EQ(digest ? static_cast<int>(*digest) + 23 : kNone, c.provider_number);
  }
}

}  // namespace
}  // namespace vellumark::test
