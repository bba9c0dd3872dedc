// Every writer of the family replaces its target whole or not at all, whatever the disk does.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/replacement_file.h"
#include "family/archive/gzip_archive.h"
#include "family/encoder/encoder_component.h"
#include "family/errors.h"
#include "family/smime/smime_component.h"
#include "family/smime/smime_errors.h"
#include "support/certificates.h"
#include "support/disk_faults.h"
#include "support/expect.h"

namespace vellumark::test {
namespace {

using std::string;

/// Extracts `archive` into `folder` in a child process that `killer` or the call log ends with
/// SIGKILL; `kill_at_call`, when not 0, is the number of the logged call that it dies before.
void ExtractInAChildThatIsKilled(const string& archive, const string& folder,
                                 ArchiveEventSink& killer, int kill_at_call = 0) {
  // The child works on a copy of the parent's memory, so the kill ends it alone and the parent can
  // look at the folder it leaves.
  const pid_t child = fork();
  if (child == 0) {
    std::optional<CallLog> log;
    if (kill_at_call != 0) log.emplace(folder, kill_at_call);
    GzipArchive gzip;
    gzip.Init();
    gzip.set_events(&killer);
    gzip.SetArchiveFile(archive).Ignore();
    gzip.SetExtractToPath(folder + "/");
    gzip.Extract().Ignore();
    // Reached only if nothing killed the child. _exit keeps it from running on into the parent's
    // tests, and the exit status then fails the assertion on WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  // A failed ASSERT leaves only this function, so the callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

/// Bytes that no compression makes smaller, so that every output outgrows the small disk.
string Noise(size_t size) {
  // The fixed seed gives the same bytes in each run, and a longer result starts with the shorter
  // one.
  std::mt19937 random(7);
  string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

/// What a writer answered.
struct Answer {
  int code;
  string text;
};

/// The inputs of every writer, made by other programs where one exists: gzip, compress,
/// uuencode, openssl.
class ReplacingWriters : public testing::Test {
 protected:
  ReplacingWriters() {
    pki.IssueCa("root");
    pki.Issue("alice", {.issuer = "root"});
    pki.Write("member", Noise(1 << 20));
    pki.Run(
        "gzip -c member >member.gz && compress -c member >member.Z && "
        "uuencode member <member >member.uue && "
        "openssl cms -encrypt -binary -aes256 -in member -out member.p7m alice.pem");
    // A small archive of one member, for the append to keep.
    pki.Run("printf 'first member' >first && gzip -c first >first.gz");
  }

  Answer Extract(GzipArchive::Method method, const string& archive, const string& folder) {
    GzipArchive gzip;
    gzip.Init();
    gzip.set_method(method);
    EXPECT_OK(gzip.SetArchiveFile(pki.Path(archive)));
    gzip.SetExtractToPath(folder + "/");
    const Status status = gzip.Extract();
    // The text is copied, as `gzip` ends with this function and a view into it would not last.
    return {status.code(), string(gzip.last_error_text().view())};
  }

  Answer Compress(const string& folder, bool append) {
    GzipArchive gzip;
    gzip.Init();
    // In compression the archive file is the output. It is called `member` here, so that this
    // writer aims at the same path in `folder` as the others.
    EXPECT_OK(gzip.SetArchiveFile(folder + "/member"));
    EXPECT_OK(gzip.SetFileName(pki.Path("member")));
    const Status status = append ? gzip.Append() : gzip.Compress();
    return {status.code(), string(gzip.last_error_text().view())};
  }

  Answer UuDecode(const string& folder) {
    EncoderComponent encoder;
    encoder.format = EncoderComponent::kUUencode;
    encoder.overwrite = true;
    encoder.encoded_file = pki.Path("member.uue");
    // Only a folder is given; the name comes from the file's begin line, which `uuencode member`
    // filled with `member`.
    encoder.decoded_file = folder + "/";
    const Status status = encoder.Process(EncoderComponent::kDecode);
    return {status.code(), string(encoder.last_error_text().view())};
  }

  Answer Smime(int operation, const string& folder) {
    SmimeComponent smime;
    smime.certificate = PrivateCertificate(pki, "alice");
    smime.recipient_certs.push_back(PublicCertificate(pki, "alice"));
    smime.SetInputHeaders("Content-Type: application/octet-stream\r\n");
    // Only decryption reads what openssl encrypted; the other operations start from the plain
    // bytes. One set-up serves all of them, with alice as both owner of the key and recipient.
    smime.input_file = pki.Path(operation == SmimeComponent::kDecrypt ? "member.p7m" : "member");
    smime.output_file = folder + "/member";
    const Status status = smime.Do(operation);
    return {status.code(), string(smime.last_error_text().view())};
  }

  // Each `run` must leave its output at `member` in the folder it is given, because the checks
  // look for that name alone.
  struct Writer {
    const char* name;
    std::function<Answer(const string& folder)> run;
    /// What stands at the target before: the old file, or for an append the archive to extend.
    string old_file = "old";
  };

  Pki pki;
};

TEST_F(ReplacingWriters, LeaveTheOldFileOrNoneWhenTheDiskFillsOrFails) {
  using G = GzipArchive::Method;
  const Writer kWriters[] = {
      {"gzip extraction", [this](const string& f) { return Extract(G::kGzip, "member.gz", f); }},
      {".Z extraction",
       [this](const string& f) { return Extract(G::kUnixCompress, "member.Z", f); }},
      {"gzip compression", [this](const string& f) { return Compress(f, false); }},
      {"gzip append", [this](const string& f) { return Compress(f, true); }, "first.gz"},
      {"uudecode", [this](const string& f) { return UuDecode(f); }},
      {"S/MIME sign", [this](const string& f) { return Smime(SmimeComponent::kSign, f); }},
      {"S/MIME encrypt", [this](const string& f) { return Smime(SmimeComponent::kEncrypt, f); }},
      {"S/MIME decrypt", [this](const string& f) { return Smime(SmimeComponent::kDecrypt, f); }},
  };
  enum Fault { kFull, kIoError };
  const struct {
    const char* name;
    Fault fault;
    bool target_exists;
    FailingIo::Call call = FailingIo::kWrite;
  } kFaults[] = {
      {"the disk fills over an old file", kFull, true},
      {"the disk fills under a new name", kFull, false},
      {"EIO at a write under a new name", kIoError, false, FailingIo::kWrite},
      {"EIO at fsync under a new name", kIoError, false, FailingIo::kFsync},
      {"EIO at fsync over an old file", kIoError, true, FailingIo::kFsync},
      {"EIO at close over an old file", kIoError, true, FailingIo::kClose},
  };
  const SmallDisk small;
  if (!small.is_tmpfs())
    std::cout << "No tmpfs can be mounted: a file size limit fills the disk.\n";
  const TempDir large;
  for (const auto& writer : kWriters) {
    for (const auto& fault : kFaults) {
      SCOPED_TRACE(string(writer.name) + ", " + fault.name);
      // The full disk is the small one; injected errors use the large one, where a lack of space
      // should not get in first.
      const string folder = fault.fault == kFull ? small.path() : large.path();
      std::filesystem::remove_all(folder + "/member");
      // An append must find a real archive to extend, so its old file is read from the fixture;
      // for the others some text will do.
      const string old = writer.old_file == "old" ? "the old bytes\n" : pki.Read(writer.old_file);
      if (fault.target_exists) WriteFile(folder + "/member", old);
      Answer answer{};
      if (fault.fault == kFull) {
        // The old file is written before the disk is filled, and the disk is emptied before the
        // folder is listed below.
        const_cast<SmallDisk&>(small).Fill();
        answer = writer.run(folder);
        const_cast<SmallDisk&>(small).Empty();
      } else {
        // Alive only in this block, so the checks below read the folder without injected errors.
        const FailingIo failing(folder, fault.call);
        answer = writer.run(folder);
        // Shows that the fault was met; without this, an error from some other cause would pass as
        // well.
        EXPECT_GT(FailingIo::failures(), 0);
      }
      EXPECT_NE(answer.code, 0);
      // The text says what failed, and where.
      EXPECT_NE(answer.text.find(folder + "/member"), string::npos) << answer.text;
      // No other name may remain, so a temporary file left behind fails here too.
      EXPECT_EQ(ListNames(folder), fault.target_exists ? "member" : "");
      if (fault.target_exists) {
        EXPECT_TRUE(ReadFile(folder + "/member") == old);
      }
    }
  }
}

TEST_F(ReplacingWriters, RefuseALinkAtTheOutputAndTheInputAsOutput) {
  const TempDir folder;
  WriteFile(folder.Path("elsewhere"), "kept");
  const auto with_link = [&] {
    // remove takes the link away and not the file it points to. It is planted anew for each case,
    // so a case that replaced it cannot spoil the next.
    std::filesystem::remove(folder.Path("member"));
    std::filesystem::create_symlink(folder.Path("elsewhere"), folder.Path("member"));
  };
  const struct {
    const char* name;
    std::function<Answer()> run;
    int code;
  } kCases[] = {
      {"gzip extraction",
       [&] { return Extract(GzipArchive::Method::kGzip, "member.gz", folder.path()); },
       error::kArchiveWrite.code()},
      {".Z extraction",
       [&] { return Extract(GzipArchive::Method::kUnixCompress, "member.Z", folder.path()); },
       error::kArchiveWrite.code()},
      {"gzip compression", [&] { return Compress(folder.path(), false); },
       error::kArchiveWrite.code()},
      {"uudecode", [&] { return UuDecode(folder.path()); }, error::kCodecCannotCreate.code()},
      {"S/MIME sign", [&] { return Smime(SmimeComponent::kSign, folder.path()); },
       error::kSmimeFileAccess.code()},
      {"S/MIME decrypt", [&] { return Smime(SmimeComponent::kDecrypt, folder.path()); },
       error::kFailed.code()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    with_link();
    const Answer answer = c.run();
    EXPECT_EQ(answer.code, c.code) << answer.text;
    EXPECT_NE(answer.text.find("symbolic link"), string::npos) << answer.text;
    // The link is neither followed nor replaced: it is still there, its target is unchanged, and
    // no temporary file stands beside it.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("member")));
    EXPECT_EQ(ReadFile(folder.Path("elsewhere")), "kept");
    EXPECT_EQ(ListNames(folder.path()), "elsewhere member");
  }

  // S/MIME over its own input: refused, the input kept, as gzip and the encoder refuse it.
  const string input = pki.Read("member");
  for (const int operation :
       {SmimeComponent::kSign, SmimeComponent::kEncrypt, SmimeComponent::kDecrypt}) {
    SCOPED_TRACE(operation);
    SmimeComponent smime;
    smime.certificate = PrivateCertificate(pki, "alice");
    smime.recipient_certs.push_back(PublicCertificate(pki, "alice"));
    // `member` is plain noise and no encrypted message, yet decryption must give the same answer
    // as the other two: the paths are compared before the content matters.
    smime.input_file = smime.output_file = pki.Path("member");
    EXPECT_EQ(smime.Do(operation), error::kSmimeFileAccess);
    EXPECT_EQ(smime.last_error_text(), "OutputFile is the input file.");
    EXPECT_TRUE(pki.Read("member") == input);
  }
}

TEST_F(ReplacingWriters, AppendKeepsTheArchiveWholeAndAnExtractionKilledLeavesTheOldFileOrNone) {
  // An append that succeeds holds both members, as gzip reads them.
  const TempDir folder;
  WriteFile(folder.Path("member"), pki.Read("first.gz"));
  ASSERT_EQ(Compress(folder.path(), true).code, 0);
  // `first member` is 12 bytes long, so the first cmp looks at 12 bytes and the rest, from byte 13
  // on, must equal the second file.
  EXPECT_EQ(folder.Run("gzip -dc member | cmp - " + Quote(pki.Path("first")) +
                       " -n 12 && "
                       "gzip -dc member | tail -c +13 | cmp - " +
                       Quote(pki.Path("member")) + " && echo same"),
            "same\n");

  // A large extraction killed midway: a process that kills itself when the progress reaches a
  // share of the archive.
  pki.Run("head -c 100000000 /dev/zero >large && gzip -1 -c large >large.gz && rm large");
  struct Killer : ArchiveEventSink {
    Status Progress(std::string_view, std::string_view, int64_t, int percent) override {
      // At or above, because the reported percentages may skip the exact number: with 50, a report
      // of 52 kills as well.
      if (percent >= at) raise(SIGKILL);
      return Status::Ok();
    }
    int at = 0;
  };
  for (const int percent : {10, 50, 90}) {
    for (const bool exists : {true, false}) {
      SCOPED_TRACE(std::to_string(percent) +
                   (exists ? "% over an old file" : "% under a new name"));
      std::filesystem::remove_all(folder.Path("large"));
      if (exists) WriteFile(folder.Path("large"), "the old bytes\n");
      Killer killer;
      killer.at = percent;
      ASSERT_NO_FATAL_FAILURE(
          ExtractInAChildThatIsKilled(pki.Path("large.gz"), folder.path(), killer));
      string names = ListNames(folder.path());
      // At most a temporary file, whose name says what it is.
      const size_t temporary = names.find(".large.vellumark-tmp-");
      // The temporary file must be there, which shows that the kill came while the extraction was
      // under way and not after it.
      ASSERT_NE(temporary, string::npos) << names;
      // Cuts the temporary name and the blank after it. `.large.vellumark-tmp-X large member`
      // leaves `large member`; `member` is the archive appended at the start and is there in each
      // round.
      names.erase(temporary, names.find(' ', temporary) - temporary + 1);
      EXPECT_EQ(names, exists ? "large member" : "member");
      if (exists) {
        EXPECT_EQ(ReadFile(folder.Path("large")), "the old bytes\n");
      }
      for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        // The next round looks for one temporary file, and a leftover would pass for its own.
        if (entry.path().filename().string().starts_with(".large.")) std::filesystem::remove(entry);
      }
    }
  }
}

// Members that take new names are all on the disk before any takes its name: a power cut leaves
// each name holding nothing or its whole member. A few are flushed each; many through one flush of
// their file system, rather than one commit of its journal a file.
TEST_F(ReplacingWriters, AnExtractionNamesNoNewMemberBeforeTheFlushAndAKillLeavesThemWholeOrNone) {
  const TempDir folder;
  // One count for each branch below: 3 members, each flushed alone, and 4 more than kFewFiles,
  // which share a single flush.
  for (const size_t count : {size_t{3}, DeferredFlushes::kFewFiles + 4}) {
    SCOPED_TRACE(std::to_string(count) + " members");
    const string archive = "members" + std::to_string(count) + ".gz";
    std::vector<string> names;
    std::vector<string> contents;
    for (size_t i = 0; i < count; ++i) {
      names.push_back("m" + std::to_string(i));
      // Noise starts alike at any size, so the start is moved: member i holds the 40,000 bytes
      // from offset i on. The members therefore differ, and a mix-up would show.
      contents.push_back(Noise(40'000 + i).substr(i));
      pki.Write(names.back(), contents.back());
      pki.Run("gzip -c " + names.back() + " >>" + archive);
    }
    const auto extract = [&] {
      GzipArchive gzip;
      gzip.Init();
      EXPECT_OK(gzip.SetArchiveFile(pki.Path(archive)));
      gzip.SetExtractToPath(folder.path() + "/");
      return gzip.Extract();
    };
    const auto empty_folder = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        std::filesystem::remove(entry);
    };

    std::vector<string> calls;
    {
      const CallLog log(folder.path());
      ASSERT_OK(extract());
      // Copied while the log still lives; the reads that follow are no part of the extraction.
      calls = CallLog::calls();
    }
    for (size_t i = 0; i < count; ++i) EXPECT_TRUE(ReadFile(folder.Path(names[i])) == contents[i]);
    const auto first_rename = std::find_if(
        calls.begin(), calls.end(), [](const string& call) { return call.starts_with("rename "); });
    const std::vector<string> flushes(calls.begin(), first_rename);
    std::vector<string> renamed;
    for (auto call = first_rename; call != calls.end() && call->starts_with("rename "); ++call)
      renamed.push_back(call->substr(call->rfind(' ') + 1));
    EXPECT_EQ(renamed, names);
    ASSERT_FALSE(calls.empty());
    // The folder is flushed last, once all the new names are in it; flushed earlier, a rename
    // could still be lost in a power cut.
    EXPECT_EQ(calls.back(), "fsync .");
    // For 3 members: three renames and the folder's flush, 4 calls, so nothing else comes between
    // or after.
    EXPECT_EQ(static_cast<size_t>(calls.end() - first_rename), count + 1);
    if (count <= DeferredFlushes::kFewFiles) {
      ASSERT_EQ(flushes.size(), count);
      for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(flushes[i].starts_with("fsync ." + names[i] + ".vellumark-tmp-")) << flushes[i];
      }
    } else {
      EXPECT_EQ(flushes, std::vector<string>{"syncfs ."});
    }

    // Killed before each of those calls, and as each member after the first begins, the ones
    // before it whole and waiting.
    struct Killer : ArchiveEventSink {
      void BeginFile(int index, bool&) override {
        if (index == at) raise(SIGKILL);
      }
      int at = -1;
    };
    const int points = static_cast<int>(calls.size());
    // The points up to `points` die before a logged call, the rest as a member begins. With 3
    // members there are 3 + 3 + 1 = 7 calls, so points 1 to 7 are calls and 8 and 9 are members 1
    // and 2.
    for (int point = 1; point < points + static_cast<int>(count); ++point) {
      const int kill_at_call = point <= points ? point : 0;
      const int kill_at_member = point <= points ? -1 : point - points;
      SCOPED_TRACE(kill_at_call ? "killed before " + calls[point - 1]
                                : "killed as member " + std::to_string(kill_at_member) + " begins");
      empty_folder();
      Killer killer;
      killer.at = kill_at_member;
      ASSERT_NO_FATAL_FAILURE(
          ExtractInAChildThatIsKilled(pki.Path(archive), folder.path(), killer, kill_at_call));
      size_t present = 0;
      for (size_t i = 0; i < count; ++i) {
        if (!std::filesystem::exists(folder.Path(names[i]))) continue;
        ++present;
        EXPECT_TRUE(ReadFile(folder.Path(names[i])) == contents[i]) << names[i];
      }
      // Before the first rename, no member has a name.
      if (kill_at_call == 0 || kill_at_call <= static_cast<int>(flushes.size())) {
        // A kill as a member begins counts as well: renaming waits until the last member is
        // extracted, so the finished ones have only temporary names.
        EXPECT_EQ(present, 0u);
      }
    }
    // The next count uses the names m0 to m2 again, and they must be new names there too.
    empty_folder();
  }
}

}  // namespace
}  // namespace vellumark::test
