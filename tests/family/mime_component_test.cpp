#include "family/mime/mime_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "family/errors.h"
#include "family/mime/mime_errors.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using std::string;
using test::TempDir;

string Binary(size_t size) { return test::PatternBytes(size, 7); }

/// Python's email package reads a message from stdin and prints, for each leaf part, its content
/// type, its file name and its decoded payload in hexadecimal.
constexpr std::string_view kPythonParts = R"(
import email, email.policy, sys
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.compat32)
for part in message.walk():
    if part.is_multipart(): continue
    print(part.get_content_type(), part.get_filename() or '-', part.get_payload(decode=True).hex())
)";

/// The same listing of our decoding.
string OurParts(MimeComponent& mime) {
  string out;
  for (int i = 0; i < mime.parts().count(); ++i) {
    std::string_view data;
    EXPECT_OK(mime.GetPartData(i, data));
    const MimePart& part = mime.parts()[i];
    const string filename = part.filename.empty() ? string("-") : string(part.filename.view());
    out += string(part.content_type.view()) + " " + filename + " " + test::ToHex(data) + "\n";
  }
  return out;
}

Status Decode(MimeComponent& mime, std::string_view message) {
  mime.Process(MimeComponent::kReset).Ignore();
  mime.message = message;
  return mime.Process(MimeComponent::kDecodeMessage);
}

/// The decoded data of the one part of `message`.
string OurData(std::string_view message) {
  MimeComponent mime;
  EXPECT_OK(Decode(mime, message));
  std::string_view data;
  EXPECT_OK(mime.GetPartData(0, data));
  return string(data);
}

struct Recorder : MimeEventSink {
  void Header(int, std::string_view field, std::string_view value) override {
    headers.push_back(string(field) + ": " + string(value));
    if (on_header) on_header();
  }
  void Progress(int percent) override { progress.push_back(percent); }

  std::vector<string> headers;
  std::vector<int> progress;
  std::function<void()> on_header;
};

/// A multipart message made by Python: a quoted-printable text, a binary attachment with an RFC
/// 2231 file name, and a nested multipart/alternative.
constexpr std::string_view kPythonMessage = R"(
import sys
from email.message import EmailMessage
m = EmailMessage()
m['Subject'] = 'parts'
m.set_content('caf\u00e9 ' * 300 + '\nend of line \nlast', cte='quoted-printable')
m.add_attachment(bytes(range(256)) * 9, maintype='application', subtype='octet-stream',
                 filename='r\u00e9sum\u00e9 of O\'Brien.bin')
inner = EmailMessage()
inner.set_content('plain')
inner.add_alternative('<p>html</p>', subtype='html')
m.attach(inner)
sys.stdout.buffer.write(m.as_bytes(policy=m.policy.clone(linesep='\r\n')))
)";

TEST(MimeDecode, GivesThePartBytesThatPythonFinds) {
  const TempDir dir;
  const string message = dir.Python(kPythonMessage);
  MimeComponent mime;
  ASSERT_OK(Decode(mime, message));
  EXPECT_EQ(mime.content_type, "multipart/mixed");
  ASSERT_EQ(mime.parts().count(), 3);
  EXPECT_EQ(mime.parts()[0].encoding, kMimeQuotedPrintable);
  EXPECT_EQ(mime.parts()[1].filename, "r\xC3\xA9sum\xC3\xA9 of O'Brien.bin");

  // The nested multipart is one part of ours; Python walks into it.
  string theirs = dir.Python(kPythonParts, message);
  std::string_view data;
  ASSERT_OK(mime.GetPartData(2, data));
  const MimePart& inner = mime.parts()[2];
  const string nested =
      dir.Python(kPythonParts, string(Concat("Content-Type: ", inner.content_type, "; ",
                                             inner.content_type_parameters, "\r\n\r\n", data)
                                          .view()));
  string ours = OurParts(mime);
  ours = ours.substr(0, ours.rfind('\n', ours.size() - 2) + 1) + nested;
  EXPECT_EQ(ours, theirs);
}

TEST(MimeDecode, GivesThePartBytesThatMpackWrote) {
  const TempDir dir;
  const string data = Binary(70'000);
  dir.Write("data.bin", data);
  dir.Run("mpack -s test -o message data.bin");
  MimeComponent mime;
  ASSERT_OK(Decode(mime, dir.Read("message")));
  ASSERT_GE(mime.parts().count(), 1);
  const MimePart& last = mime.parts()[mime.parts().count() - 1];
  EXPECT_EQ(last.encoding, kMimeBase64);
  std::string_view decoded;
  ASSERT_OK(mime.GetPartData(mime.parts().count() - 1, decoded));
  EXPECT_TRUE(decoded == data);
}

TEST(MimeDecode, ReadsTheSameFromFileStreamAndText) {
  const TempDir dir;
  const string message = dir.Python(kPythonMessage);
  const string path = dir.Write("message.eml", message);
  MimeComponent text;
  ASSERT_OK(Decode(text, message));
  const string expected = OurParts(text);

  MimeComponent file;
  file.message = path;
  file.temp_file_path = dir.path();
  ASSERT_OK(file.Process(MimeComponent::kDecodeFile));
  EXPECT_EQ(OurParts(file), expected);
  ByteString decoded_path;
  ASSERT_OK(file.GetPartDataFile(1, decoded_path));
  std::string_view data;
  ASSERT_OK(text.GetPartData(1, data));
  EXPECT_TRUE(test::ReadFile(string(decoded_path.view())) == data);
  ByteString raw;
  ASSERT_OK(file.GetPartRawBody(1, raw));
  EXPECT_TRUE(message.find(string(raw.view())) != string::npos);
  // Only the decoded file stays.
  EXPECT_EQ(test::ListFiles(dir.path(), "").size(), 2u);

  MemoryStream stream{ByteString(message)};
  MimeComponent from_stream;
  from_stream.input_stream = &stream;
  from_stream.temp_file_path = dir.path();
  ASSERT_OK(from_stream.Process(MimeComponent::kDecodeStream));
  EXPECT_EQ(OurParts(from_stream), expected);
}

TEST(MimeDecode, LocatesBodiesBetweenBoundaryLines) {
  const string message =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "preamble\r\n--bx\r\n--b \r\n\r\nabc\r\n--b\r\n\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nlast\r\n--b--\r\nepilogue\r\n";
  MimeComponent mime;
  ASSERT_OK(Decode(mime, message));
  ASSERT_EQ(mime.parts().count(), 3);
  EXPECT_EQ(mime.parts()[0].body_length, 3);
  EXPECT_EQ(message.substr(static_cast<size_t>(mime.parts()[0].body_offset), 3), "abc");
  EXPECT_EQ(mime.parts()[1].body_length, 0);
  EXPECT_EQ(mime.parts()[2].content_type, "text/plain");

  const string cut = message.substr(0, message.find("--b--"));
  EXPECT_EQ(Decode(mime, cut), error::kMimeNoFinalBoundary);
  EXPECT_EQ(mime.last_error_text(), "Could not find final boundary.");
  mime.allow_missing_boundary = true;
  ASSERT_OK(Decode(mime, cut));
  std::string_view data;
  ASSERT_OK(mime.GetPartData(2, data));
  EXPECT_EQ(data, "last");
}

TEST(MimeDecode, DecodesQuotedPrintableAsPythonDoes) {
  const string head =
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"
      "\r\n\r\n";
  // Blanks that a relay added after soft breaks, across 600 bytes of text.
  string relayed;
  for (int i = 0; i < 12; ++i)
    relayed += "caf=C3=A9 au lait, line " + std::to_string(i) + " = \t\r\n";
  relayed += "and the end.\r\n";
  // An '=' of the text itself, which the writer did not escape.
  const string raw = "2 + 2 = 4, and a=b; caf=C3=A9\r\n";
  TempDir dir;
  // The email package's own quoted-printable body decoder deletes the blanks, as RFC 2045 says;
  // get_payload's keeps them.
  EXPECT_EQ(test::ToHex(OurData(head + relayed)),
            dir.Python("import email.quoprimime, sys\n"
                       "decoded = email.quoprimime.body_decode(sys.stdin.read(), '\\r\\n')\n"
                       "print(decoded.encode('latin-1').hex(), end='')",
                       relayed));
  // Refused in words, and as get_payload reads it where bad escapes are to be kept.
  MimeComponent mime;
  ASSERT_OK(Decode(mime, head + raw));
  for (int round = 0; round < 2; ++round) {
    std::string_view data;
    EXPECT_EQ(mime.GetPartData(0, data), error::kCodecQpEscape);
    EXPECT_EQ(mime.last_error_text(),
              "Invalid quoted-printable data: an '=' is followed by neither two hexadecimal "
              "digits nor the end of its line.");
    ByteString path;
    EXPECT_EQ(mime.GetPartDataFile(0, path), error::kCodecQpEscape);
  }
  mime.ignore_invalid_qp_encoding = true;
  EXPECT_EQ(OurParts(mime), dir.Python(kPythonParts, head + raw));
}

TEST(MimeDecode, ReadsAMessageOfManyParts) {
  string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 200'000; ++i) message += "--b\r\n\r\n" + std::to_string(i) + "\r\n";
  message += "--b--\r\n";
  MimeComponent mime;
  // More than MaxParts allows by default.
  ASSERT_OK(mime.DoConfig("MaxParts=0"));
  ASSERT_OK(Decode(mime, message));
  ASSERT_EQ(mime.parts().count(), 200'000);
  std::string_view data;
  ASSERT_OK(mime.GetPartData(199'999, data));
  EXPECT_EQ(data, "199999");
}

TEST(MimeDecode, FindsTheStructureThatPythonFindsAcrossLongLines) {
  TempDir dir;
  const string long_line(2047, 'x');
  const struct {
    const char* name;
    string message;
  } kCases[] = {
      // Text after byte 2,047 of a body line only looks like a boundary: it is not a line's start.
      {"boundary inside a long line",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
           long_line + "--b\r\nContent-Type: text/html\r\n\r\nsmuggled\r\n--b--\r\n"},
      {"closing boundary inside a long line",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
           long_line +
           "--b--\r\nmore\r\n--b\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--b--\r\n"},
      // A long Subject must not hide the Content-Type after it, nor a long part header the body.
      {"long subject",
       "Subject: " + string(2040, 's') +
           "\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
           "text/plain\r\nX-Long: " +
           long_line + "\r\n\r\none\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MimeComponent mime;
    ASSERT_OK(Decode(mime, c.message));
    EXPECT_EQ(OurParts(mime), dir.Python(kPythonParts, c.message));
  }
}

TEST(MimeDecode, TypesAPartWithoutContentTypeAsPythonDoes) {
  TempDir dir;
  const struct {
    const char* name;
    string message;
  } kCases[] = {
      {"single part", "Subject: plain\r\n\r\nbody\r\n"},
      {"single part with an encoding", "Content-Transfer-Encoding: base64\r\n\r\nYm9keQ==\r\n"},
      {"part of a mixed message",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Id: <1>\r\n\r\none\r\n"
       "--b\r\nContent-Type: text/html\r\n\r\ntwo\r\n--b--\r\n"},
      {"part of a digest",
       "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n\r\nSubject: one\r\n\r\n"
       "inner\r\n--b--\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MimeComponent mime;
    ASSERT_OK(Decode(mime, c.message));
    ASSERT_GT(mime.parts().count(), 0);
    // Python walks into a digest's message; its type is what it says of the part itself.
    const string theirs = dir.Python(R"(
import email, email.policy, sys
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.compat32)
parts = message.get_payload() if message.is_multipart() else [message]
print(' '.join(part.get_content_type() for part in parts))
)",
                                     c.message);
    string ours;
    for (int i = 0; i < mime.parts().count(); ++i) {
      ours += (i ? " " : "") + string(mime.parts()[i].content_type.view());
    }
    EXPECT_EQ(ours + "\n", theirs);
  }
}

TEST(MimeDecode, KeepsTheDataFilesOfManyParts) {
  string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 6000; ++i) message += "--b\r\n\r\n" + std::to_string(i) + "\r\n";
  message += "--b--\r\n";
  TempDir dir;
  MimeComponent mime;
  mime.temp_file_path.Assign(dir.path());
  ASSERT_OK(Decode(mime, message));
  ASSERT_EQ(mime.parts().count(), 6000);
  std::vector<string> paths;
  for (int i = 0; i < 6000; ++i) {
    ByteString path;
    ASSERT_OK(mime.GetPartDataFile(i, path));
    paths.emplace_back(path.view());
  }
  EXPECT_EQ(test::ReadFile(paths[0]), "0");
  EXPECT_EQ(test::ReadFile(paths[5999]), "5999");
}

// A folder holds 10,000 temporary names of a kind, here mostly taken by files that earlier decodes
// left: the decoded data of the parts past them is refused, each at once, and nothing is left
// behind for them.
TEST(MimeDecode, KeepsTheDataFilesOfTenThousandPartsAndRefusesTheRest) {
  constexpr int kParts = 100;
  string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < kParts; ++i) message += "--b\r\n\r\n" + std::to_string(i) + "\r\n";
  message += "--b--\r\n";
  TempDir dir;
  dir.Python(
      "import os\nfor i in range(9990): os.close(os.open('hlvtmpmim2.t%x' % i, os.O_CREAT))");
  MimeComponent mime;
  mime.temp_file_path.Assign(dir.path());
  ASSERT_OK(Decode(mime, message));
  ASSERT_EQ(mime.parts().count(), kParts);
  int kept = 0;
  for (int i = 0; i < kParts; ++i) {
    ByteString path;
    const Status status = mime.GetPartDataFile(i, path);
    if (status.ok()) {
      EXPECT_EQ(test::ReadFile(std::string(path.view())), std::to_string(i));
      ++kept;
      continue;
    }
    EXPECT_EQ(status, error::kMimeTempFile);
    EXPECT_EQ(mime.last_error_text(), "Could not create a temporary file to decode the data");
    EXPECT_EQ(path, "");
  }
  EXPECT_EQ(kept, 10);
  EXPECT_EQ(dir.Run("ls | wc -l"), "10000\n");
  EXPECT_EQ(dir.Run("ls | grep -c mim2"), "10000\n");
}

TEST(MimeDecode, ReadsBoundaryParameters) {
  const struct {
    string content_type;
    bool space_around;
    int parts;
  } kCases[] = {
      {"multipart/mixed;\r\n boundary=\"b\"", false, 1}, {"multipart/mixed; BOUNDARY=b", false, 1},
      {"multipart/mixed; boundary =b", false, 1},        {"multipart/mixed; boundary =b", true, 1},
      {"multipart/mixed; boundary= \"b\"", true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content_type);
    MimeComponent mime;
    mime.space_around_boundary = c.space_around;
    ASSERT_OK(
        Decode(mime, "Content-Type: " + c.content_type + "\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n"));
    EXPECT_EQ(mime.parts().count(), c.parts);
    // Without the boundary, the whole body is one part.
    EXPECT_EQ(mime.boundary.empty(),
              c.content_type.find("boundary =") != string::npos && !c.space_around);
  }
}

TEST(MimeDecode, ReadsPartFieldsAndReportsEveryHeader) {
  const string message =
      "MIME-Version: 1.0 (ours)\r\nContent-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n"
      "Content-Type: application/pdf; name=\"=?UTF-8?B?w6k=?=.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"a:b?.pdf\"; name=second\r\n"
      "Content-Transfer-Encoding: X-UUE\r\nContent-Id: <id@x>\r\n\r\n"
      "begin 644 f\r\n#86)C\r\n`\r\nend\r\n--z--\r\n";
  MimeComponent mime;
  Recorder events;
  mime.set_events(&events);
  mime.sanitize_filename = true;
  mime.require_version_header = true;
  ASSERT_OK(Decode(mime, message));
  const MimePart& part = mime.parts()[0];
  EXPECT_EQ(part.name, "second");
  EXPECT_EQ(part.filename, "a_b_.pdf");
  EXPECT_EQ(part.content_id, "<id@x>");
  EXPECT_EQ(part.encoding, kMimeUuencode);
  std::string_view data;
  ASSERT_OK(mime.GetPartData(0, data));
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(events.headers.size(), 6u);
  EXPECT_EQ(events.headers[1], "Content-Type: multipart/mixed; boundary=z");
  EXPECT_EQ(events.headers[2], "Content-Type: application/pdf; name=\"=?UTF-8?B?w6k=?=.pdf\"");

  // Encoded words are decoded in the stored headers only when asked for.
  mime.require_version_header = false;
  mime.decode_message_headers = true;
  ASSERT_OK(Decode(mime, "Subject: =?UTF-8?B?w6k=?= (x)\r\nTo: a\r\n\r\nbody"));
  EXPECT_EQ(mime.message_headers, "Subject: \xC3\xA9 (x)\r\nTo: a");
  mime.require_version_header = true;
  for (const string& version : {string(""), string("MIME-Version: 1.1\r\n")}) {
    EXPECT_EQ(Decode(mime, version + "Subject: x\r\n\r\nbody"), error::kMimeUnknownType);
    EXPECT_EQ(mime.last_error_text(), "Unknown MIME type.");
  }
}

TEST(MimeDecode, RefusesAnOperationFromAnEventHandler) {
  MimeComponent mime;
  Recorder events;
  Status nested = Status::Ok();
  events.on_header = [&] { nested = mime.Process(MimeComponent::kDecode); };
  mime.set_events(&events);
  ASSERT_OK(Decode(mime, "Subject: x\r\n\r\nbody"));
  EXPECT_EQ(nested, error::kMimeBusy);
  events.on_header = nullptr;
  EXPECT_OK(mime.Process(MimeComponent::kDecode));
}

TEST(MimeDecode, ReportsAHeaderLongerThanAnyBufferWhole) {
  string value = "start";
  while (value.size() < 40'000) value += "\r\n " + string(1000, 'v');
  MimeComponent mime;
  Recorder events;
  mime.set_events(&events);
  ASSERT_OK(Decode(mime, "X-Long: " + value + "\r\nSubject: s\r\n\r\nbody"));
  ASSERT_EQ(events.headers.size(), 2u);
  EXPECT_TRUE(events.headers[0] == "X-Long: " + value);
  EXPECT_EQ(events.headers[1], "Subject: s");
}

TEST(MimeDecode, GrowsDecodedDataPastItsEstimate) {
  // Quoted-printable of bytes from 128 decodes to more than its estimate of 16/15 of the body.
  const string body(30'000, 'a');
  string encoded;
  for (size_t i = 0; i < body.size(); i += 70) encoded += body.substr(i, 70) + "=\r\n";
  MimeComponent mime;
  ASSERT_OK(Decode(mime, "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + encoded));
  mime.parts()[0].size = 10;
  std::string_view data;
  ASSERT_OK(mime.GetPartData(0, data));
  EXPECT_TRUE(data == body);
}

TEST(MimeHeaders, EditsTheMessageHeaderBlockByIndex) {
  MimeComponent mime;
  mime.message_headers = "Content-Type: text/plain; charset=utf-8\r\nSubject: s\r\n";
  EXPECT_EQ(mime.GetHeaderCount(), 2);
  EXPECT_EQ(mime.GetHeaderField(1), "Subject");
  EXPECT_EQ(mime.GetHeaderValue(0), "text/plain; charset=utf-8");
  ASSERT_OK(mime.SetHeaderValue(0, "text/html"));
  EXPECT_EQ(mime.message_headers, "Content-Type: text/html; charset=utf-8\r\nSubject: s\r\n");
  ASSERT_OK(mime.SetHeaderField(1, "Comments"));
  EXPECT_EQ(mime.GetHeaderField(1), "Comments");
  EXPECT_EQ(mime.SetHeaderValue(2, "x"), error::kOutOfRange);
  EXPECT_EQ(mime.last_error_text(), "Invalid message header index.");

  mime.SetHeaderCount(1);
  mime.SetHeaderCount(3);
  EXPECT_EQ(mime.message_headers, "Content-Type: text/html; charset=utf-8\r\n:\r\n:\r\n");
  mime.SetHeaderCount(0);
  EXPECT_EQ(mime.message_headers, "");
}

}  // namespace
}  // namespace vellumark
