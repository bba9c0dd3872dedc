/*
 * Checks that components pass their callbacks to the event sink a host sets, and tell it the code
 * page right before the calls that carry text. The recording sink stores a told page and spends it
 * on the next call it notes, so a recorded string shows whether the page came with that very call.
 * One template runs the same host services through four components, without a sink and then with
 * one. The other tests add a component's own events and compare what real encoding, decoding and
 * extraction record.
 */
#include "family/family_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_system.h"
#include "family/archive/gzip_archive.h"
#include "family/encoder/encoder_component.h"
#include "family/mime/mime_component.h"
#include "family/smime/smime_component.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using std::string;
using Calls = std::vector<string>;

/// Notes every call with the code page it was told just before, or -1 when it was told none, and
/// answers the host services with numbers of its own.
template <class Sink>
struct Host : Sink {
  void SetCodePage(int code_page) override { page = code_page; }
  void Note(const string& call) {
    calls.push_back(std::to_string(page) + " " + call);
    // A page counts for one call. Without this reset, a component that announced 932 once would
    // seem to announce it before later calls too.
    page = -1;
  }

  int HostRunOnce(long& wait) override {
    Note("run " + std::to_string(wait));
    wait = 250;
    return 7;
  }
  int HostWatchSocket(long socket, long events, void*& watch) override {
    Note("watch " + std::to_string(socket) + " " + std::to_string(events));
    // The host's own address serves as the handle, so HostStopWatching can tell whether the handle
    // came back unchanged.
    watch = this;
    return 8;
  }
  int HostStopWatching(void* watch) override {
    Note(watch == this ? "stop" : "stop another");
    return 9;
  }
  void PlatformRequest(int request, int count, void** arguments, int* lengths) override {
    // The length bounds the text, so no NUL is needed at its end. Element 0 is read whatever the
    // count says, so a caller has to pass at least one argument.
    Note("request " + std::to_string(request) + " " + std::to_string(count) + " " +
         string(static_cast<const char*>(arguments[0]), static_cast<size_t>(lengths[0])));
    // The arrays are the caller's: what the host puts there, the caller sees.
    lengths[0] = -1;
  }

  int page = -1;
  Calls calls;
};

// Serves sinks whose Error takes a code and a description. ArchiveEventSink declares a different
// Error, so ArchiveHost builds on Host directly.
template <class Sink>
struct MessageHost : Host<Sink> {
  void Error(int code, std::string_view description) override {
    this->Note("error " + std::to_string(code) + " " + string(description));
  }
};

template <class Component, class Sink>
void ExpectHostServices() {
  Component component;
  long wait = 100;
  void* watch = nullptr;
  char text[] = "abc";
  void* arguments[] = {text};
  int lengths[] = {3};
  // With no sink set, the services answer 0 and leave wait, watch and lengths as they were.
  EXPECT_EQ(component.HostRunOnce(wait), 0);
  EXPECT_EQ(component.HostWatchSocket(3, 1, watch), 0);
  EXPECT_EQ(component.HostStopWatching(watch), 0);
  component.FirePlatformRequest(2, 1, arguments, lengths);
  EXPECT_EQ(wait, 100);
  EXPECT_EQ(watch, nullptr);
  EXPECT_EQ(lengths[0], 3);

  Host<Sink> host;
  component.set_events(&host);
  component.SetCodePage(932);
  EXPECT_EQ(component.HostRunOnce(wait), 7);
  EXPECT_EQ(wait, 250);
  EXPECT_EQ(component.HostWatchSocket(3, 1, watch), 8);
  EXPECT_EQ(watch, &host);
  EXPECT_EQ(component.HostStopWatching(watch), 9);
  component.FirePlatformRequest(2, 1, arguments, lengths);
  EXPECT_EQ(lengths[0], -1);
  // The host services carry no text, so only the platform request is told the code page.
  EXPECT_EQ(host.calls, (Calls{"-1 run 100", "-1 watch 3 1", "-1 stop", "932 request 2 1 abc"}));
}

TEST(FamilyEvents, EveryComponentPassesOnTheHostServices) {
  ExpectHostServices<EncoderComponent, EncoderEventSink>();
  ExpectHostServices<MimeComponent, MimeEventSink>();
  ExpectHostServices<SmimeComponent, SmimeEventSink>();
  ExpectHostServices<GzipArchive, ArchiveEventSink>();
}

TEST(FamilyEvents, EncoderErrorAndProgressComeWithTheCodePage) {
  struct EncoderHost : MessageHost<EncoderEventSink> {
    void Progress(int percent) override { Note("progress " + std::to_string(percent)); }
  };
  EncoderComponent encoder;
  // No sink is set yet, so this error goes nowhere. That host.calls starts with error 6 shows that
  // it isn't kept for a later sink either.
  encoder.FireError(5, "ignored");
  EncoderHost host;
  encoder.set_events(&host);
  encoder.SetCodePage(65001);
  encoder.FireError(6, "Can't write to file");
  encoder.format = EncoderComponent::kHex;
  encoder.decoded_data.Assign(string(3000, 'x'));
  encoder.progress_step = 50;
  ASSERT_OK(encoder.Process(EncoderComponent::kEncode));
  // Guards the indexed reads below: the error, progress 0 and progress 100 make three. How many
  // steps come between is left open.
  ASSERT_GE(host.calls.size(), 3u);
  EXPECT_EQ(host.calls.front(), "65001 error 6 Can't write to file");
  EXPECT_EQ(host.calls[1], "65001 progress 0");
  EXPECT_EQ(host.calls.back(), "65001 progress 100");
}

TEST(FamilyEvents, MimeHeadersAndErrorComeWithTheCodePage) {
  struct MimeHost : MessageHost<MimeEventSink> {
    void Header(int index, std::string_view field, std::string_view value) override {
      Note("header " + std::to_string(index) + " " + string(field) + ": " + string(value));
    }
  };
  MimeComponent mime;
  MimeHost host;
  mime.set_events(&host);
  mime.SetCodePage(28591);
  mime.FireError(281, "No MIME-Version.");
  mime.message.Assign("From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n");
  ASSERT_OK(mime.Process(MimeComponent::kDecodeMessage));
  EXPECT_EQ(host.calls,
            (Calls{"28591 error 281 No MIME-Version.", "28591 header 0 From: a@example.org",
                   "28591 header 0 Subject: hi"}));
}

TEST(FamilyEvents, ArchiveReadsWhatTheHostAnswers) {
  struct ArchiveHost : Host<ArchiveEventSink> {
    void BeginFile(int index, bool& skip) override {
      Note("begin " + std::to_string(index));
      skip = skip_member;
    }
    void EndFile(int index) override { Note("end " + std::to_string(index)); }
    void Overwrite(ByteString& file_name, bool& overwrite) override {
      // Notes just the last part of the path, as the temporary folder differs between runs.
      // file_name is a reference, so assigning new_name redirects the output.
      Note("overwrite " + string(ArchiveBase::FileNamePart(file_name)));
      if (!new_name.empty()) file_name.Assign(new_name);
      overwrite = allow;
    }
    bool skip_member = false;
    string new_name;
    bool allow = true;
  };
  test::TempDir dir;
  const string data = "what the member holds\n";
  {
    GzipArchive gzip;
    gzip.Init();
    ASSERT_OK(gzip.SetArchiveFile(dir.Path("data.gz")));
    ASSERT_OK(gzip.SetFileName(dir.Write("data.txt", data)));
    ASSERT_OK(gzip.Compress());
  }
  test::TempDir out;
  // A new GzipArchive per run keeps one host's answers out of the next run; the output folder is
  // shared by all three.
  const auto extract = [&](ArchiveHost& host) {
    GzipArchive gzip;
    gzip.Init();
    gzip.set_events(&host);
    gzip.SetCodePage(1252);
    VM_TRY(gzip.SetArchiveFile(dir.Path("data.gz")));
    gzip.SetExtractToPath(out.path());
    return gzip.Extract();
  };

  ArchiveHost skipping;
  skipping.skip_member = true;
  ASSERT_OK(extract(skipping));
  EXPECT_FALSE(FileExists(out.Path("data.txt")));
  EXPECT_EQ(skipping.calls.front(), "1252 begin 0");

  // An existing file makes the archive ask through Overwrite; the skipping run above left none.
  out.Write("data.txt", "mine");
  ArchiveHost refusing;
  refusing.allow = false;
  // A refused overwrite is no failure: Extract returns OK, the file keeps its content and EndFile
  // is still called.
  ASSERT_OK(extract(refusing));
  EXPECT_EQ(out.Read("data.txt"), "mine");
  EXPECT_EQ(refusing.calls, (Calls{"1252 begin 0", "1252 overwrite data.txt", "1252 end 0"}));

  // allow stays true, so the member is written, but under the new name; data.txt keeps the text
  // from the previous step.
  ArchiveHost renaming;
  renaming.new_name = out.Path("renamed.txt");
  ASSERT_OK(extract(renaming));
  EXPECT_EQ(out.Read("data.txt"), "mine");
  EXPECT_EQ(out.Read("renamed.txt"), data);
}

}  // namespace
}  // namespace vellumark
