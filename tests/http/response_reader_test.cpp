/*
 * Exercises HttpResponseReader without a socket: canned responses are fed in pieces, and its
 * state, data, events and error text are checked. Read starts the reader, feeds it and signals the
 * close only when asked, so a test can tell an end found in the framing from one brought by the
 * close. One reader may take several responses in turn, as Start begins each afresh. One test runs
 * in a child process with capped memory, and the last ones decode bodies that Python compressed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "http/errors.h"
#include "http/response_reader.h"
#include "support/expect.h"

namespace vellumark {
namespace {

// Keeps the calls in order, so a test can compare the whole sequence and notice events that should
// not come.
class Events : public HttpResponseListener {
 public:
  Status OnStatus(std::string_view version, int code, std::string_view) override {
    log.push_back("status " + std::string(version) + " " + std::to_string(code));
    return Status::Ok();
  }
  Status OnStartTransfer() override {
    log.emplace_back("start");
    return Status::Ok();
  }
  Status OnEndTransfer() override {
    log.emplace_back("end");
    return Status::Ok();
  }
  std::vector<std::string> log;
};

// Feeds the response in pieces of `piece` bytes, then closes when asked.
Status Read(HttpResponseReader& reader, std::string_view response, size_t piece, bool close,
            HttpResponseOptions options = {}, HttpResponseListener* listener = nullptr) {
  // Start comes first each time, which lets a test reuse a reader, even after an error. The first
  // Feed that fails ends the loop, and Finish is then not called. A piece of 0 would never
  // advance; the last piece may be shorter, as substr stops at the end.
  reader.Start(options, listener);
  for (size_t at = 0; at < response.size(); at += piece) {
    VM_TRY(reader.Feed(response.substr(at, piece)));
  }
  if (close) return reader.Finish();
  return Status::Ok();
}

// The close is never signalled, so the reader must find each end itself. The first case stops
// after 5 bytes and leaves EXTRA out of the body. In the chunked case 1a means 26 letters, and the
// chunk of 3 is CR, LF and X: a line break inside the data is body, not framing.
TEST(ResponseReader, ReadsBodiesByTheirFraming) {
  const struct {
    const char* name;
    std::string response;
    const char* body;
  } kCases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "hello"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n"
       "3;ext=1\r\n\r\nX\r\n0\r\nTrailer: 1\r\n\r\n",
       "abcdefghijklmnopqrstuvwxyz\r\nX"},
      {"upper-case size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n1A\r\n"
       "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
       "abcdefghijklmnopqrstuvwxyz"},
      {"interim",
       "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
  };
  for (const auto& c : kCases) {
    for (const size_t piece : {size_t{1}, size_t{7}, c.response.size()}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      HttpResponseReader reader;
      ASSERT_OK(Read(reader, c.response, piece, false));
      EXPECT_TRUE(reader.ended());
      EXPECT_TRUE(reader.complete());
      EXPECT_EQ(reader.status_code(), 200);
      EXPECT_EQ(reader.data(), c.body);
    }
  }
}

// A line cut anywhere, a head's or a chunk size's, is part of the response; only what follows
// its end is past it (RFC 9112 9.3).
TEST(ResponseReader, KeepsALineCutBetweenReads) {
  const std::string kResponses[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nT: 1\r\n\r\n",
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
  };
  for (const std::string& response : kResponses) {
    // Runs from 1 to size - 1, so neither part is empty and each inner boundary is tried, those
    // between CR and LF included.
    for (size_t cut = 1; cut < response.size(); ++cut) {
      for (const bool extra : {false, true}) {
        SCOPED_TRACE(response.substr(0, 20) + " cut at " + std::to_string(cut));
        HttpResponseReader reader;
        reader.Start({}, nullptr);
        ASSERT_OK(reader.Feed(std::string_view(response).substr(0, cut)));
        EXPECT_FALSE(reader.bytes_past_end());
        // With extra set, the last bytes and the start of another response share one Feed, so the
        // reader must split the buffer at the right byte.
        ASSERT_OK(reader.Feed(response.substr(cut) + (extra ? "HTTP/1.1 200" : "")));
        EXPECT_TRUE(reader.ended());
        EXPECT_TRUE(reader.complete());
        EXPECT_EQ(reader.bytes_past_end(), extra);
        EXPECT_EQ(reader.data(), reader.status_code() == 200 ? "hello" : "");
      }
    }
  }
}

TEST(ResponseReader, ReadsToTheCloseWithoutLength) {
  HttpResponseReader reader;
  // There is neither a length nor chunking, so only Finish can end this body.
  ASSERT_OK(Read(reader, "HTTP/1.0 200 OK\r\n\r\nall of it", 3, true));
  EXPECT_TRUE(reader.complete());
  EXPECT_EQ(reader.data(), "all of it");

  // A reply without a status line is all body, line breaks included.
  ASSERT_OK(Read(reader, "no status\nline\r\n", 4, true));
  // With no status line the code is 0; the 200 of the response before must not linger in the
  // reused reader.
  EXPECT_EQ(reader.status_code(), 0);
  EXPECT_EQ(reader.data(), "no status\nline\r\n");
}

// Only Finish can tell the cut cases, as more bytes might still have come. A cut head or length
// gives kIncompleteBody, while chunking gives kMalformedBody even when the close is the cause. The
// size 100000000 is hexadecimal for 4294967296, one more than 32 bits can hold. In "abX" the size
// 2 takes ab, and X stands where CR must be.
TEST(ResponseReader, FindsTruncatedAndMalformedBodies) {
  const struct {
    const char* name;
    const char* response;
    Status status;
    const char* text;
  } kCases[] = {
      {"cut length", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789",
       error::kIncompleteBody,
       "Connection was closed before all data was received. Http response data is incomplete."},
      {"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       error::kMalformedBody,
       "Connection was closed before all chunked data was received. Chunked data is incomplete."},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       error::kMalformedBody,
       "Connection was closed before all chunked data was received. Chunked data is incomplete."},
      {"bad size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       error::kMalformedBody, "Illegal or missing hexadecimal sequence in chunked-encoding."},
      {"size past 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n",
       error::kMalformedBody, "Illegal or missing hexadecimal sequence in chunked-encoding."},
      {"no CR LF after data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n",
       error::kMalformedBody, "Malformed encoding found in chunked-encoding."},
      {"cut headers", "HTTP/1.1 200 OK\r\nContent-Len", error::kIncompleteBody,
       "Connection was closed before all data was received. Http response data is incomplete."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpResponseReader reader;
    EXPECT_EQ(Read(reader, c.response, 3, true), c.status);
    EXPECT_FALSE(reader.complete());
    EXPECT_EQ(reader.error_text(), c.text);
  }
}

// No body is sent and no close is signalled, so a reader that went by the length alone would wait
// for 500 or 10 bytes that never come. That the request was a HEAD can't be seen in the response,
// so the option says it.
TEST(ResponseReader, EndsWithoutBodyWhereTheStatusOrMethodSaysSo) {
  const struct {
    const char* response;
    bool head;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", true},
      {"HTTP/1.1 204 No Content\r\n\r\n", false},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.response);
    HttpResponseReader reader;
    ASSERT_OK(Read(reader, c.response, 5, false, {.head = c.head}));
    EXPECT_TRUE(reader.ended());
    EXPECT_TRUE(reader.complete());
  }
}

TEST(ResponseReader, KeepsTheReasonPhraseWhole) {
  HttpResponseReader reader;
  // Only the one space after the code separates; the double space inside the phrase must survive.
  ASSERT_OK(Read(reader, "HTTP/1.1 404 Not  Found here\r\nContent-Length: 0\r\n\r\n", 100, false));
  EXPECT_EQ(reader.version(), "HTTP/1.1");
  EXPECT_EQ(reader.description(), "Not  Found here");
  ASSERT_OK(Read(reader, "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", 100, false));
  EXPECT_EQ(reader.description(), "");
}

TEST(ResponseReader, DropsTheBodyOfARedirectItFollows) {
  const std::string response =
      "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 4\r\n\r\nbody";
  Events followed;
  HttpResponseReader reader;
  // A redirect that is followed announces its status alone: its 4 body bytes are fed but give
  // neither data nor transfer events.
  ASSERT_OK(Read(reader, response, 100, false, {.follow_redirects = true}, &followed));
  EXPECT_TRUE(reader.ended());
  EXPECT_EQ(reader.redirect_location(), "/next");
  EXPECT_EQ(reader.data(), "");
  EXPECT_EQ(followed.log, (std::vector<std::string>{"status HTTP/1.1 302"}));

  Events kept;
  ASSERT_OK(Read(reader, response, 100, false, {}, &kept));
  EXPECT_EQ(reader.data(), "body");
  EXPECT_EQ(kept.log, (std::vector<std::string>{"status HTTP/1.1 302", "start", "end"}));
}

TEST(ResponseReader, KeepsNoMoreThanTheLimitInMemory) {
  HttpResponseReader reader;
  // The limit trims what is stored, not what is read: 5 bytes are kept, all 12 are counted, and no
  // error is raised.
  ASSERT_OK(Read(reader, "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nhello world!", 2, false,
                 {.max_data = 5}));
  EXPECT_EQ(reader.data(), "hello");
  EXPECT_EQ(reader.bytes_transferred(), 12);
}

// A body without a limit that outgrows memory ends the response with the error, reported as it
// happens, rather than the process. The memory is made to run out in a child whose address space
// is capped a little above what it uses; the sanitizers reserve address space of their own as
// they go, so they cannot run under such a cap.
TEST(ResponseReader, EndsABodyThatOutgrowsMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers' own allocations cannot run under a capped address space.";
#else
  class Errors : public HttpResponseListener {
   public:
    // Returning Ok shows that the error Feed gives back is the reader's own and not the
    // listener's.
    Status OnError(Status code, std::string_view text) override {
      code_ = code;
      text_ = text;
      return Status::Ok();
    }
    Status code_ = Status::Ok();
    std::string text_;
  };
  // Output still buffered would be copied into the child and printed a second time by its flush.
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first number in statm is the size of the address space in pages. The cap is that size in
    // bytes plus 256 MB, enough to go on running but not to hold the body.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                       (rlim_t{256} << 20);
    const rlimit limit{cap, cap};
    // Exit code 3 marks a cap that could not be set, apart from 1 for a wrong result.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    Errors errors;
    HttpResponseReader reader;
    reader.Start({}, &errors);
    Status status = reader.Feed("HTTP/1.1 200 OK\r\n\r\n");
    const std::string piece(1 << 20, 'x');
    // Offers up to 1024 pieces of 1 MB, four times the room under the cap. If none failed, status
    // would stay Ok and sound would be false.
    for (int i = 0; status.ok() && i < 1024; ++i) status = reader.Feed(piece);
    const bool sound = status == error::kOutOfMemory && errors.code_ == error::kOutOfMemory &&
                       errors.text_ == "Error appending to TransferredData.";
    std::printf("after %lld bytes: status %d, event %d \"%s\"\n",
                static_cast<long long>(reader.bytes_transferred()), status.code(),
                errors.code_.code(), errors.text_.c_str());
    // _exit does not flush stdio, so the line above could be lost without this.
    std::fflush(stdout);
    ::_exit(sound ? 0 : 1);
  }
  int status = 0;
  // If the allocation failure escaped as an exception, the child would die by a signal, and
  // WIFEXITED would be false.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child, above";
#endif
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// Bodies compressed by Python's zlib and gzip modules.
class CompressedBodies : public testing::Test {
 protected:
  // The expression can use text, which must stay equal to what Text returns: 16 bytes, 300 times,
  // so 4800.
  static std::string Make(const char* expression) {
    test::TempDir dir;
    return dir.Python(std::string("import sys, zlib, gzip, io\n") +
                      "text = b'compressed body ' * 300\nsys.stdout.buffer.write(" + expression +
                      ")\n");
  }
  static std::string Text() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "compressed body ";
    return text;
  }
  static std::string Response(std::string_view coding, std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + std::string(coding) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  }
};

// The name deflate covers two forms. zlib.compress adds a 2-byte header and a 4-byte checksum; the
// slice [2:-4] cuts both off and leaves the raw form, which -15 produces directly. The header
// names both alike, so the reader must tell them apart by the data.
TEST_F(CompressedBodies, DecodesGzipAndBothFormsOfDeflate) {
  const struct {
    const char* coding;
    const char* expression;
  } kCases[] = {
      {"gzip", "gzip.compress(text)"},
      // A header with a file name and a comment, which may arrive a byte at a time; the file is
      // closed, which writes its trailer (Python 3.12 no longer does it for a file left open).
      {"gzip",
       "(lambda b: [(f.write(text), f.close()) for f in "
       "[gzip.GzipFile(fileobj=b, mode='wb', filename='name.txt')]] and b.getvalue())"
       "(io.BytesIO())"},
      {"deflate", "zlib.compress(text)"},
      {"deflate", "zlib.compress(text)[2:-4]"},
      {"DEFLATE",
       "(lambda c: c.compress(text) + c.flush())(zlib.compressobj(9, zlib.DEFLATED, -15))"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expression);
    const std::string response = Response(c.coding, Make(c.expression));
    for (const size_t piece : {size_t{1}, size_t{13}, response.size()}) {
      HttpResponseReader reader;
      ASSERT_OK(Read(reader, response, piece, false));
      EXPECT_TRUE(reader.complete());
      EXPECT_EQ(reader.data(), Text());
    }
  }
}

TEST_F(CompressedBodies, LeavesOtherCodingsAndRefusesABadGzipHeader) {
  HttpResponseReader reader;
  ASSERT_OK(Read(reader, Response("br", "as sent"), 100, false));
  EXPECT_EQ(reader.data(), "as sent");

  // The length 10 is given because the literal holds zero bytes, at which a C string would end.
  // The third byte is gzip's compression method, where 9 stands instead of 8, deflate.
  EXPECT_EQ(
      Read(reader, Response("gzip", std::string("\x1f\x8b\x09\0\0\0\0\0\0\xff", 10)), 100, false),
      error::kGzipHeader);
  EXPECT_EQ(reader.error_text(), "The GZIP header is invalid.");
  EXPECT_EQ(Read(reader, Response("deflate", "not deflate at all"), 100, false),
            error::kHttpProtocol);
  EXPECT_EQ(reader.error_text(), "Could not decompress content.");

  // With decompress off the body stays as sent, as gzip's leading bytes 1f 8b show.
  ASSERT_OK(Read(reader, Response("gzip", Make("gzip.compress(text)")), 100, false,
                 {.decompress = false}));
  EXPECT_EQ(reader.data().view().substr(0, 2), "\x1f\x8b");
}

TEST_F(CompressedBodies, StopsInflatingAtTheLimit) {
  // 64 MB of zeros in a few kilobytes: only the limit is ever inflated.
  const std::string bomb = Make("gzip.compress(bytes(64 << 20))");
  HttpResponseReader reader;
  // max_data counts decoded bytes and bytes_transferred compressed ones, so 1000 are kept while
  // the whole compressed body is still counted.
  ASSERT_OK(Read(reader, Response("gzip", bomb), 4096, false, {.max_data = 1000}));
  EXPECT_EQ(reader.data().size(), 1000u);
  EXPECT_EQ(reader.bytes_transferred(), static_cast<int64_t>(bomb.size()));
}

}  // namespace
}  // namespace vellumark
