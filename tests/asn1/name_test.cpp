/*
 * Checks how distinguished names become text, come back from text and compare, and that
 * GeneralName values survive a parse and a build. CommonName fixes the string type by taking an
 * encoded value, while Named starts from text and leaves that choice to the code under test.
 */
#include "asn1/pkix/general_name.h"
#include "fixtures.h"

namespace vellumark::test {
namespace {

CAsnName CommonName(const std::string& value) {
  return Parsed<CAsnName>(Der("30{31{30{0603550403 " + value + "}}}"));
}

CAsnName Named(std::string_view text) {
  CAsnName name;
  name.FromText(text);
  // Building and parsing again gives the tests a name that has been through DER, not just what
  // FromText left in the object.
  return Parsed<CAsnName>(Built(name));
}

TEST(Name, ShowsAValueAndBuildsItBackUnchanged) {
  // A comma, a quote or a leading blank puts the value in quotes, a semicolon does not, and a zero
  // byte is shown as \00. The tag 1e is BMPString with two bytes a character, so 004100e9 is A and
  // é.
  const std::pair<const char*, const char*> kCases[] = {
      {"13{612c62}", "CN=\"a,b\""}, {"0c{612262}", "CN=\"a\\\"b\""},
      {"0c{2061}", "CN=\" a\""},    {"13{613b62}", "CN=a;b"},
      {"1a{61}", "CN=a"},           {"1e{004100e9}", "CN=A\xE9"},
      {"1e{04160041}", "CN=ЖA"},    {"0c{610062}", "CN=a\\00b"},
  };
  for (const auto& [value, text] : kCases) {
    EXPECT_EQ(CommonName(value).ToText(), text);
    // The value is the last element of the name, so comparing the end shows that its string type
    // and bytes were kept.
    EXPECT_TRUE(Built(CommonName(value)).ends_with(Der(value))) << value;
  }
}

TEST(Name, TextFollowsTheOptions) {
  const auto name = Parsed<CAsnName>(
      Der("30{ 31{30{0603550406 13{4445}}} 31{30{0603550403 0c{61}} 30{0603550441 0c{62}}} }"));
  EXPECT_EQ(name.ToText(), "C=DE, CN=a 2.5.4.65=b");
  // The reversal turns the order of the RDNs but not that of the attributes inside one. The hex is
  // the whole encoded value with tag and length, 0c 01 62.
  EXPECT_EQ(name.ToText({.hex_for_unnamed = true, .reverse = true}), "CN=a 2.5.4.65=#0c0162, C=DE");
}

TEST(Name, ReadsText) {
  // A blank after the equals sign belongs to the value, and a plus sign does not start another
  // attribute. CN= alone gives an empty name, but before another part the empty CN is kept.
  const std::pair<const char*, const char*> kCases[] = {
      {"cn=a, o = b", "CN=a, O=\" b\""},
      {"CN=a+OU=b", "CN=\"a+OU=b\""},
      {"CN=", ""},
      {"CN=,O=x,", "CN=, O=x"},
      {R"(CN="a\",b", O=c)", R"(CN="a\",b", O=c)"},
  };
  for (const auto& [text, shown] : kCases) EXPECT_EQ(Named(text).ToText(), shown);

  std::vector<uint8_t> tags;
  // The address becomes an IA5String and the plain y a PrintableString, while Zoë and the quoted x
  // become UTF8String.
  for (const auto& rdn : Named("E=a@b, CN=Zoë, O=\"x\", L=y").rdns) {
    tags.push_back(rdn.attributes[0].tag);
  }
  using namespace der_tag;
  EXPECT_EQ(tags, std::vector({kIa5String, kUtf8String, kUtf8String, kPrintableString}));

  CAsnName unknown;
  unknown.FromText("ST=Berlin");
  // FromText reports nothing about the unknown short name ST; the fault shows only when the name
  // is built.
  EXPECT_EQ(BuildOutcome(unknown), "445 CAsnBuilder: invalid OID 'ST'");
}

TEST(Name, EqualityMatchesOneToOneInAnyOrder) {
  EXPECT_TRUE(Named("CN=a, O=b").Equals(Named("O=b, CN=a")));
  // Each entry may be matched once. If both CN=a on the left could use the single one on the
  // right, the first pair would count as equal, hence the check in both directions. Case and
  // string type matter too.
  const std::pair<CAsnName, CAsnName> kDifferent[] = {
      {Named("CN=a, CN=a"), Named("CN=a, O=b")},
      {Named("CN=a, CN=a, O=b"), Named("CN=a, O=b, O=b")},
      {Named("CN=a"), Named("CN=A")},
      {CommonName("13{61}"), CommonName("0c{61}")},
      {CommonName("1e{0416}"), CommonName("1e{0016}")},
      // The same two bytes as text.
      {CommonName("1e{0416}"), CommonName("1e{00d00096}")},
  };
  for (const auto& [a, b] : kDifferent) {
    EXPECT_FALSE(a.Equals(b) || b.Equals(a)) << a.ToText().c_str();
  }
}

TEST(GeneralName, EveryAlternativeBuildsBack) {
  for (const char* notation :
       {"a0{06022a03 a0{0c{61}}}", "81{61}", "82{61}", "a3{3000}", "a3{3000 3000 3100}", "a4{3000}",
        "a5{a1{0c{61}}}", "a5{a0{0c{61}} a1{0c{62}}}", "86{61}", "87{7f000001}", "88{2a0304}"}) {
    EXPECT_EQ(Built(Parsed<CAsnGeneralName>(Der(notation))), Der(notation)) << notation;
  }
  EXPECT_EQ(Parsed<CAsnGeneralName>(Der("82{61}")).dns_name, "a");
  // otherName is constructed, so [0] is known as a0. The primitive form 80, in decimal 128, is
  // not.
  EXPECT_EQ(ParseOutcome<CAsnGeneralName>(Der("8000")), "446 Unsupported GeneralName tag 128");
  EXPECT_EQ(BuildOutcome(CAsnGeneralName()), "445 GeneralName must be specified.");
}

}  // namespace
}  // namespace vellumark::test
