#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "family/mime/mime_component.h"
#include "family/mime/mime_errors.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using std::string;
using test::TempDir;

string Binary(size_t size) { return test::PatternBytes(size, 13); }

/// Python's email package: content type, file name and decoded payload of each leaf part.
constexpr std::string_view kPythonParts = R"(
import email, email.policy, sys
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
assert not message.defects, message.defects
for part in message.walk():
    if part.is_multipart(): continue
    assert not part.defects, part.defects
    print(part.get_content_type(), part.get_filename() or '-', part.get_payload(decode=True).hex())
)";

string Line(std::string_view type, std::string_view name, std::string_view data) {
  return string(type) + " " + string(name) + " " + test::ToHex(data) + "\n";
}

struct Recorder : MimeEventSink {
  void Progress(int percent) override { progress.push_back(percent); }
  std::vector<int> progress;
};

string Encode(MimeComponent& mime) {
  EXPECT_OK(mime.Process(MimeComponent::kEncodeMessage)) << mime.last_error_text().view();
  return string(mime.message.view());
}

TEST(MimeEncode, WritesWhatPythonAndMunpackRead) {
  const TempDir dir;
  // More than 8.5 KB of quoted-printable text of bytes from 128, which triples in size.
  string text;
  while (text.size() < 30'000) text += "na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC line\r\n";
  const string pdf = Binary(100'000);
  const string path = dir.Write("Report.PDF", pdf);
  MemoryStream stream{ByteString("from a stream\r\n")};

  MimeComponent mime;
  mime.parts().SetCount(3);
  ASSERT_OK(mime.SetPartContentType(0, "text/plain; charset=utf-8"));
  ASSERT_OK(mime.SetPartData(0, text));
  ASSERT_OK(mime.SetPartEncoding(0, kMimeQuotedPrintable));
  ASSERT_OK(mime.SetPartFile(1, path));
  ASSERT_OK(mime.SetPartContentType(2, "text/plain"));
  ASSERT_OK(mime.SetPartInputStream(2, &stream));
  mime.include_headers = true;
  mime.message_headers = "Subject: three parts\r\n";
  const string message = Encode(mime);

  EXPECT_EQ(dir.Python(kPythonParts, message), Line("text/plain", "-", text) +
                                                   Line("application/pdf", "Report.PDF", pdf) +
                                                   Line("text/plain", "-", "from a stream\r\n"));
  dir.Write("message", message);
  dir.Run("mkdir out && munpack -q -C out ../message");
  EXPECT_TRUE(dir.Read("out/Report.PDF") == pdf);

  // The file and the stream targets write the same bytes.
  mime.message = dir.Path("message.eml");
  ASSERT_EQ(stream.Seek(0, SeekOrigin::kBegin), 0);
  ASSERT_OK(mime.Process(MimeComponent::kEncodeFile));
  MemoryStream out;
  mime.output_stream = &out;
  ASSERT_EQ(stream.Seek(0, SeekOrigin::kBegin), 0);
  ASSERT_OK(mime.Process(MimeComponent::kEncodeStream));
  EXPECT_TRUE(dir.Read("message.eml") == message);
  EXPECT_TRUE(out.data() == message);
}

TEST(MimeEncode, WritesTheBoundaryLinesAndHeadersOfEachForm) {
  MimeComponent mime;
  mime.boundary = "b";
  EXPECT_OK(mime.Process(MimeComponent::kEncodeMessage));
  EXPECT_EQ(mime.message, "");
  EXPECT_EQ(mime.message_headers, "");

  mime.parts().SetCount(2);
  ASSERT_OK(mime.SetPartData(0, "one"));
  ASSERT_OK(mime.SetPartData(1, "two"));
  ASSERT_OK(mime.SetPartEncoding(1, kMimeUuencode));
  EXPECT_EQ(Encode(mime),
            "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\none\r\n"
            "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: uuencode\r\n\r\n"
            "\r\n--b--\r\n");
  EXPECT_EQ(mime.message_headers,
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"");

  // A single part has no boundary lines: its headers are the message's.
  mime.Process(MimeComponent::kReset).Ignore();
  mime.parts().SetCount(1);
  ASSERT_OK(mime.SetPartData(0, "\x01\x02"));
  mime.message_headers = "Subject: one\r\n";
  EXPECT_EQ(Encode(mime), "AQI=");
  EXPECT_EQ(mime.message_headers,
            "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\nSubject: one");
  // Encoding again replaces the fields that the writer makes instead of doubling them.
  mime.include_headers = true;
  const TempDir dir;
  EXPECT_EQ(dir.Python(kPythonParts, Encode(mime)),
            Line("application/octet-stream", "-", "\x01\x02"));
  EXPECT_EQ(mime.GetHeaderCount(), 4);
}

TEST(MimeEncode, GeneratesRandomBoundaries) {
  const std::regex form(R"(vellumark\.hlv\.\d+\.(\d+)\.(\d+))");
  std::vector<string> numbers;
  for (int i = 0; i < 2; ++i) {
    MimeComponent mime;
    mime.parts().SetCount(2);
    Encode(mime);
    std::smatch match;
    const string boundary(mime.boundary.view());
    ASSERT_TRUE(std::regex_match(boundary, match, form)) << boundary;
    EXPECT_EQ(match[2], "0");
    numbers.push_back(match[1]);
  }
  EXPECT_NE(numbers[0], numbers[1]);
}

TEST(MimeEncode, ReportsProgressOverTheWholeMessage) {
  const TempDir dir;
  MimeComponent mime;
  Recorder events;
  mime.set_events(&events);
  mime.parts().SetCount(3);
  for (int i = 0; i < 3; ++i) ASSERT_OK(mime.SetPartData(i, string(300, 'x')));
  mime.message = dir.Path("out.eml");
  ASSERT_OK(mime.Process(MimeComponent::kEncodeFile));
  EXPECT_EQ(events.progress, (std::vector<int>{0, 11, 22, 33, 33, 44, 55, 66, 66, 77, 88, 99}));
}

TEST(MimeEncode, ReencodesADecodedMessage) {
  const TempDir dir;
  const string multipart = dir.Python(R"(
import sys
from email.message import EmailMessage
m = EmailMessage()
m['Subject'] = 'again'
m.set_content('caf\u00e9\n' * 50, cte='quoted-printable')
m.add_attachment(bytes(range(256)) * 40, maintype='image', subtype='png', filename='p.png')
sys.stdout.buffer.write(m.as_bytes(policy=m.policy.clone(linesep='\r\n')))
)");
  const string single =
      "Subject: one\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n";
  for (const string& message : {multipart, single}) {
    const string path = dir.Write("in.eml", message);
    MimeComponent mime;
    mime.message = path;
    mime.temp_file_path = dir.path();
    ASSERT_OK(mime.Process(MimeComponent::kDecodeFile));
    mime.include_headers = true;
    const string again = Encode(mime);
    EXPECT_EQ(dir.Python(kPythonParts, again), dir.Python(kPythonParts, message));
    // Each field stands once: the writer's own replace those that the message held.
    EXPECT_EQ(std::count(mime.message_headers.begin(), mime.message_headers.end(), ':'),
              message.find("boundary") == string::npos ? 4 : 3)
        << mime.message_headers.view();
  }
}

TEST(MimeEncode, WritesADecodedMessageTheSameTwice) {
  // The first part decodes to nothing; once written, the message it lay in is gone.
  MimeComponent mime;
  mime.message =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: "
      "base64\r\n\r\n!!!!\r\n--b\r\n\r\nlast\r\n--b--\r\n";
  ASSERT_OK(mime.Process(MimeComponent::kDecodeMessage));
  mime.include_headers = true;
  const string first = Encode(mime);
  EXPECT_EQ(Encode(mime), first);
  EXPECT_NE(first.find("base64\r\n\r\n\r\n--b"), string::npos) << first;
}

TEST(MimeParts, TypesPartsByContentAndFileName) {
  MimeComponent mime;
  mime.parts().SetCount(1);
  const struct {
    string data;
    int encoding;
    std::string_view type;
  } kContent[] = {{"text\twith\r\nbreaks", kMime7Bit, "text/plain"},
                  {"del \x7F", kMimeQuotedPrintable, "text/plain"},
                  {"high \xE9", kMimeBase64, "application/octet-stream"},
                  {string("nul \0", 5), kMimeBase64, "application/octet-stream"}};
  for (const auto& c : kContent) {
    SCOPED_TRACE(c.data);
    ASSERT_OK(mime.SetPartFile(0, ""));
    ASSERT_OK(mime.SetPartData(0, c.data));
    EXPECT_EQ(mime.GetPartEncoding(0), c.encoding);
    EXPECT_EQ(mime.GetPartContentType(0), c.type);
  }
  // A part that is typed keeps its type.
  ASSERT_OK(mime.SetPartData(0, "plain"));
  EXPECT_EQ(mime.GetPartEncoding(0), kMimeBase64);

  const struct {
    std::string_view name;
    int encoding;
    std::string_view type;
  } kNames[] = {{"REPORT.PDF", kMimeBase64, "application/pdf"},
                {"notes.txt", kMimeQuotedPrintable, "text/plain"},
                {"README", kMimeBase64, "application/octet-stream"},
                {"archive.xyz", kMimeBase64, "application/octet-stream"}};
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(mime.TypePartByFileName(0, c.name));
    EXPECT_EQ(mime.GetPartEncoding(0), c.encoding);
    EXPECT_EQ(mime.GetPartContentType(0), c.type);
    EXPECT_EQ(mime.parts()[0].content_disposition, "attachment");
  }
  EXPECT_EQ(ContentTypeForExtension(".MID"), "audio/midi");
  EXPECT_EQ(ContentTypeForExtension("xyz"), "application/binary");

  EXPECT_EQ(mime.SetPartFile(0, "/no/such/file"), error::kMimeFileNotFound);
  EXPECT_EQ(mime.last_error_text(), "File not found: /no/such/file");
  EXPECT_EQ(mime.GetPartContentType(0), "application/octet-stream");
  EXPECT_EQ(mime.SetPartData(1, "x"), error::kMimeBadPartIndex);
  EXPECT_EQ(mime.last_error_text(), "Invalid PartIdx");
  EXPECT_EQ(mime.GetPartContentType(-1), "");
}

TEST(MimeParts, WritesNamesThatAreNotAsciiAsEncodedWords) {
  MimeComponent mime;
  mime.parts().SetCount(2);
  ASSERT_OK(mime.SetPartData(0, "x"));
  ASSERT_OK(mime.SetPartData(1, Binary(10)));
  ASSERT_OK(mime.TypePartByFileName(1, "r\xC3\xA9sum\xC3\xA9.pdf"));
  const std::string_view headers = mime.parts()[1].headers;
  EXPECT_NE(headers.find("Content-Type: application/pdf; name=\"=?UTF-8?B?"), string::npos);
  EXPECT_NE(headers.find("filename=\"=?UTF-8?B?"), string::npos);
  mime.include_headers = true;
  const TempDir dir;
  EXPECT_EQ(dir.Python(kPythonParts, Encode(mime)),
            Line("text/plain", "-", "x") +
                Line("application/pdf", "r\xC3\xA9sum\xC3\xA9.pdf", Binary(10)));
}

}  // namespace
}  // namespace vellumark
