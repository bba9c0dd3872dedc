/*
 * Checks how a header block is cut into field, value and parameters, and how parameters are then
 * found, unquoted and decoded. ParseAll drains a block through ParseHeaderLine for the splitting
 * tests; the others call one function at a time on a literal. The tests share no state. Some reuse
 * an output string from one call to the next, so that a call which finds nothing can be seen to
 * leave it alone.
 */
#include "family/mime/mime_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect.h"

namespace vellumark {
namespace {

// The loop ends only because each call moves `block`, this function's own view, past the header it
// has read; the caller's view stays put.
std::vector<HeaderLine> ParseAll(std::string_view block, bool with_parameters = true) {
  std::vector<HeaderLine> headers;
  HeaderLine header;
  while (ParseHeaderLine(block, with_parameters, header)) headers.push_back(header);
  return headers;
}

TEST(MimeHeader, BareLineFeedsParseLikeCrLf) {
  for (const std::string_view block : {"A: one\r\nB: two\r\n", "A: one\nB: two\n"}) {
    SCOPED_TRACE(block);
    const auto headers = ParseAll(block);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].field, "A");
    EXPECT_EQ(headers[0].value, "one");
    EXPECT_EQ(headers[0].parameters, "");
    EXPECT_EQ(headers[1].field, "B");
    EXPECT_EQ(headers[1].value, "two");
  }
}

TEST(MimeHeader, SplitsValueAndParametersAcrossFolds) {
  const auto headers = ParseAll(
      "Content-Type: multipart/mixed;\r\n boundary=\"b1\"; x=y\r\n"
      "Subject: a\r\n folded line\r\nLast: value; p=1\r\n");
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].value, "multipart/mixed");
  EXPECT_EQ(headers[0].parameters, "boundary=\"b1\"; x=y");
  // A fold stays in the value as it stands.
  EXPECT_EQ(headers[1].value, "a\r\n folded line");
  // The last header of a block ends its parameters at its own line break.
  EXPECT_EQ(headers[2].parameters, "p=1");

  const auto whole = ParseAll("Content-Type: text/plain; charset=x\r\n", false);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].value, "text/plain; charset=x");
}

TEST(MimeHeader, EmptyParameterListEndsAtTheNextHeader) {
  // The semicolon promises parameters, but the next line starts without a blank, so it is a new
  // header and not a fold.
  const auto headers = ParseAll("Content-Type: text/plain;\r\nX: 1\r\n");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].parameters, "");
  EXPECT_EQ(headers[1].field, "X");
}

TEST(MimeHeader, FindsValuesByName) {
  ByteString out = "untouched";
  // The name matches in another case and with a blank before the colon, and the value comes back
  // with its parameters.
  FindHeaderValue("Subject: hi\r\ncontent-type : text/html; charset=utf-8\r\n", "Content-Type",
                  out);
  EXPECT_EQ(out, "text/html; charset=utf-8");
  FindHeaderValue("Subject: hi\r\n", "From", out);
  EXPECT_EQ(out, "text/html; charset=utf-8");
}

TEST(MimeHeader, ParameterValuesUnfoldAndUnquote) {
  EXPECT_EQ(ParameterValue("\"a; b\"; c=d"), "a; b");
  // Without quotes the value ends at the semicolon, and the blank before it stays.
  EXPECT_EQ(ParameterValue("plain ; c=d"), "plain ");
  EXPECT_EQ(ParameterValue("\"un\r\nfolded\""), "unfolded");
  EXPECT_EQ(ParameterValue("x\r\n  y"), "xy");
  EXPECT_EQ(ParameterValue("\"open"), "open");
  // The match inside `filename=` at offset 4 does not count; the value after the real `name=`
  // starts at 14 + 5 = 19.
  EXPECT_EQ(FindParameter("filename=\"a\"; name=\"b\"", "name="), 19u);
  EXPECT_EQ(FindParameter("filename=\"a\"", "name="), std::string_view::npos);
}

TEST(MimeHeader, TransferEncodingNumbers) {
  const struct {
    std::string_view value;
    int code;
  } kCases[] = {{"x-uue", 5}, {"X-UUENCODE", 5}, {" base64 ", 2},         {"b", 2},
                {"", 0},      {"gzip", 7},       {"Quoted-Printable", 1}, {"8bit", 3},
                {"7bitx", 7}, {"bin ary", 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TransferEncodingCode(c.value), c.code);
  }
}

TEST(MimeHeader, JoinsRfc2231Sections) {
  ByteString out;
  bool extended = false;
  DecodeParameters("filename*0*=UTF-8''na%C3%AFve%20; filename*1*=file.txt; name=\"x\"", out, 0,
                   extended);
  EXPECT_TRUE(extended);
  EXPECT_EQ(out, "filename=\"na\xC3\xAFve file.txt\"; name=\"x\"");

  // Sections numbered to 11 join in numeric order, not in the order of their text.
  std::string list;
  std::string expected;
  // Sorted as text, 10 and 11 would come between 1 and 2; the sections also arrive in falling
  // order, so the join can't lean on either.
  for (int i = 11; i >= 0; --i) list += "n*" + std::to_string(i) + "=" + std::to_string(i) + ";";
  for (int i = 0; i <= 11; ++i) expected += std::to_string(i);
  StringArray names;
  StringArray values;
  DecodeParameters(list, out, 0, extended, &names, &values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(names.GetItem(0), "n");
  EXPECT_EQ(values.GetItem(0), expected);
}

TEST(MimeHeader, DecodesOnlySectionsMarkedAsEncoded) {
  ByteString out;
  bool extended = false;
  // RFC 2231: a name without a trailing '*' carries its value as it stands.
  DecodeParameters("name=\"O'Brien's%20.txt\"; filename*=utf-8''a%20b", out, 0, extended);
  EXPECT_TRUE(extended);
  EXPECT_EQ(out, "name=\"O'Brien's%20.txt\"; filename=\"a b\"");

  // Sections after the first carry no charset, so apostrophes in them stay.
  DecodeParameters("t*0*=us-ascii'en'it%27s; t*1*=Bob's", out, 0, extended);
  EXPECT_EQ(out, "t=\"it'sBob's\"");

  out = "kept";
  // No name here ends in '*', so `extended` falls back to false and `out` is not written.
  DecodeParameters("charset=utf-8; format=flowed", out, 0, extended);
  EXPECT_FALSE(extended);
  EXPECT_EQ(out, "kept");
}

TEST(MimeHeader, ConvertsExtendedValuesFromTheirCharset) {
  ByteString out;
  bool extended = false;
  DecodeParameters("title*=iso-8859-1'de'Gr%FC%DFe", out, 0, extended);
  // 0xFC and 0xDF become two UTF-8 bytes each. The literal is split because `\x9F` followed by `e`
  // would be read as one longer escape.
  EXPECT_EQ(out,
            "title=\"Gr\xC3\xBC\xC3\x9F"
            "e\"");
}

TEST(MimeHeader, SafeFileNamesAndComments) {
  ByteString name = "a:b?c/d\\e\"f*g<h>i|j\x01k.txt";
  MakeSafeFileName(name);
  EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j_k.txt");
  EXPECT_EQ(StripComments(" 1.0 (produced by x) "), "1.0");
  EXPECT_EQ(StripComments("1.(a)0"), "1.0");
  EXPECT_EQ(StripComments("1.0 (open"), "1.0");
}

}  // namespace
}  // namespace vellumark
