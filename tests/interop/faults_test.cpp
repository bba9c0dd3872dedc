// Memory and disk space that run out at any point of a method. Leaked memory is for LeakSanitizer
// to find, in the sanitize preset.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "interop/host.h"
#include "interop/scarce_memory.h"

namespace vellumark::test {
namespace {

constexpr int kOutOfMemory = 200;
constexpr char kPassword[] = "secret";

/// A new file gets the lowest free descriptor, so a leak shows among the first few.
int CountOpenFiles() {
  constexpr int kFirstFew = 256;
  int count = 0;
  for (int descriptor = 0; descriptor < kFirstFew; ++descriptor)
    count += fcntl(descriptor, F_GETFD) >= 0;
  return count;
}

/// No file can grow past `size` until the end of the scope.
class FullDisk {
 public:
  explicit FullDisk(size_t size) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    const rlimit limit{size, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  void (*handler_)(int);
  rlimit previous_{};
};

auto CountFiles(const std::string& folder) {
  return std::distance(std::filesystem::directory_iterator(folder), {});
}

/// The members through which a component does its work on a document.
struct Task {
  const ComponentFunctions& api;
  int input_data, input_file, output_data, output_file, overwrite;
  /// The method that does the work, and the one that does it when the host has opened the input.
  int run, close;
};

const Task kSign{kPdfSign,
                 VM_SIGN_INPUT_DATA,
                 VM_SIGN_INPUT_FILE,
                 VM_SIGN_OUTPUT_DATA,
                 VM_SIGN_OUTPUT_FILE,
                 VM_SIGN_OVERWRITE,
                 VM_SIGN_DO_SIGN,
                 VM_SIGN_DO_CLOSE};
const Task kVerify{kPdfVerify,
                   VM_VERIFY_INPUT_DATA,
                   VM_VERIFY_INPUT_FILE,
                   VM_VERIFY_OUTPUT_DATA,
                   VM_VERIFY_OUTPUT_FILE,
                   VM_VERIFY_OVERWRITE,
                   VM_VERIFY_DO_VERIFY,
                   VM_VERIFY_DO_CLOSE};
const Task kEncrypt{kPdfEncrypt,
                    VM_ENCRYPT_INPUT_DATA,
                    VM_ENCRYPT_INPUT_FILE,
                    VM_ENCRYPT_OUTPUT_DATA,
                    VM_ENCRYPT_OUTPUT_FILE,
                    VM_ENCRYPT_OVERWRITE,
                    VM_ENCRYPT_DO_ENCRYPT,
                    VM_ENCRYPT_DO_CLOSE};
const Task kDecrypt{kPdfDecrypt,
                    VM_DECRYPT_INPUT_DATA,
                    VM_DECRYPT_INPUT_FILE,
                    VM_DECRYPT_OUTPUT_DATA,
                    VM_DECRYPT_OUTPUT_FILE,
                    VM_DECRYPT_OVERWRITE,
                    VM_DECRYPT_DO_DECRYPT,
                    VM_DECRYPT_DO_CLOSE};

struct Job {
  const char* name;
  const Task& task;
  /// The name of the output file; the input is in.pdf. Without one, both are in memory.
  std::string output;
  /// How qpdf makes the input of the sample.
  std::string qpdf_options;
  /// Makes the library save a revision and load it again, by way of TempPath.
  bool attaches = false;
  /// The host opens the document itself, so that the fault strikes in Close.
  bool opens = false;
  /// The document is, or becomes, encrypted for alice's certificate rather than a password.
  bool for_recipient = false;
};

const std::string kEncrypted = std::string("--encrypt ") + kPassword + " owner 128 --use-aes=y --";
const std::string kPacked = "--object-streams=generate";

const Job kJobs[] = {
    {"SignInMemory", kSign},
    {"SignInPlace", kSign, "in.pdf", kPacked},
    {"SignEncrypted", kSign, "out.pdf", kEncrypted},
    {.name = "SignAndAttach", .task = kSign, .output = "out.pdf", .attaches = true, .opens = true},
    {.name = "SignOnClose", .task = kSign, .output = "in.pdf", .opens = true},
    {"VerifyInMemory", kVerify},
    {"VerifyEncrypted", kVerify, "", kEncrypted},
    {"EncryptInMemory", kEncrypt},
    {"EncryptInPlace", kEncrypt, "in.pdf", kPacked},
    {.name = "EncryptOnClose", .task = kEncrypt, .output = "out.pdf", .opens = true},
    {.name = "EncryptForRecipient", .task = kEncrypt, .output = "out.pdf", .for_recipient = true},
    {"DecryptInMemory", kDecrypt, "", kEncrypted},
    {"DecryptInPlace", kDecrypt, "in.pdf", kEncrypted + " " + kPacked},
    {.name = "DecryptForRecipient", .task = kDecrypt, .output = "out.pdf", .for_recipient = true},
};

void PrintTo(const Job& job, std::ostream* out) { *out << job.name; }

class Faults : public testing::TestWithParam<Job> {
 protected:
  Faults() {
    std::filesystem::create_directory(folder_);
    pki_.Issue("alice", {.key = KeyKind::kRsa1024});
    pki_.Write("sample.pdf", Sample());
  }

  void MakeInput(int attachment_size) {
    pki_.Run("head -c " + std::to_string(attachment_size) + " /dev/urandom >noise");
    pki_.Run("qpdf sample.pdf in.pdf --add-attachment noise -- " + job_.qpdf_options);
    noise_ = pki_.Read("noise");
    input_ = pki_.Read("in.pdf");
    if (&job_.task == &kVerify) {
      Signer signer(pki_, "alice");
      signer.Set(VM_SIGN_PASSWORD, kPassword);
      input_ = signer.Sign(input_);
    } else if (&job_.task == &kDecrypt && job_.for_recipient) {
      Component encrypter(kPdfEncrypt);
      AddRecipient(encrypter);
      encrypter.Set(VM_ENCRYPT_INPUT_DATA, input_);
      ASSERT_DONE(encrypter, VM_ENCRYPT_DO_ENCRYPT);
      input_ = encrypter.Bytes(VM_ENCRYPT_OUTPUT_DATA);
    }
  }

  /// Runs the job on a new handle while a `Fault` lives. After an error, checks that nothing is
  /// lost and that the handle can still do the job. Returns the code.
  template <typename Fault, typename... Arguments>
  int RunUnder(Arguments... arguments) {
    std::filesystem::remove(PathOf("out.pdf"));
    WriteFile(PathOf("in.pdf"), input_);
    const auto open_files = CountOpenFiles();
    const std::unique_ptr<Component> component = Prepare();
    const int method = job_.opens ? job_.task.close : job_.task.run;
    int code = 0;
    {
      void* result = nullptr;
      const Fault fault(arguments...);
      code = component->api.invoke(component->handle, method, 0, &result, nullptr, nullptr);
    }
    bool done = code == 0;
    if (!done) {
      EXPECT_NE(component->error(), "");
      // A write that the disk refused says why, as the system tells it.
      if (code == 7) {
        EXPECT_EQ(component->error(), "Error writing file. " + std::string(strerror(EFBIG)) + ".");
      }
      EXPECT_TRUE(ReadFile(PathOf("in.pdf")) == input_);
      EXPECT_FALSE(std::filesystem::exists(PathOf("out.pdf")));
      EXPECT_EQ(component->Bytes(job_.task.output_data).size(), 0u);
      // A document that the host has opened may keep its working copy, or be past saving.
      EXPECT_TRUE(job_.opens || CountFiles(folder_) == 1);
      done = component->Do(method) == 0;
      EXPECT_TRUE(done || (job_.opens && code == kOutOfMemory))
          << "at the second attempt: " << component->error();
    }
    if (done) ExpectDone(*component);
    EXPECT_EQ(CountFiles(folder_), done && job_.output == "out.pdf" ? 2 : 1);
    EXPECT_EQ(CountOpenFiles(), open_files);
    return code;
  }

  void ExpectSurvivesScarceMemory(ScarceMemory::Kind kind) {
    MakeInput(300);
    // The first run also fills the tables that the library keeps.
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunUnder<ScarceMemory>(kind, INT32_MAX), 0);
    const int count = ScarceMemory::requests();
    int failures = 0;
    // Densest at the end, where the output takes its place.
    for (int granted = count - 1; granted >= 0 && !HasFailure();
         granted -= std::min((count - granted) / 8, count / 20) + 1) {
      SCOPED_TRACE("after " + std::to_string(granted) + " allocations");
      const int code = RunUnder<ScarceMemory>(kind, granted);
      // The count varies a little with the random bytes, and some allocations are optional.
      EXPECT_TRUE(code == kOutOfMemory || code == 0) << code;
      failures += code != 0;
    }
    EXPECT_GT(failures, 10);
  }

  /// The output's name is a symbolic link, or a FIFO that a stranger made, read or not: refused,
  /// as by every writer of the library, with what was there as it was and nothing written to it.
  void ExpectALinkOrAFifoAtTheOutputRefused() {
    MakeInput(300);
    WriteFile(PathOf("in.pdf"), input_);
    const std::string pointed_to = folder_ + "-pointed-to";
    WriteFile(pointed_to, "kept");
    const std::string output = PathOf("out.pdf");
    enum Kind { kLink, kLoneFifo, kReadFifo };
    for (const Kind kind : {kLink, kLoneFifo, kReadFifo}) {
      SCOPED_TRACE(kind);
      std::filesystem::remove(output);
      int reader = -1;
      if (kind == kLink) {
        std::filesystem::create_symlink(pointed_to, output);
      } else {
        ASSERT_EQ(mkfifo(output.c_str(), 0666), 0);
        if (kind == kReadFifo) reader = open(output.c_str(), O_RDONLY | O_NONBLOCK);
      }
      const std::unique_ptr<Component> component = Prepare();
      component->Set(job_.task.overwrite, true);
      EXPECT_EQ(component->Do(job_.opens ? job_.task.close : job_.task.run), 4);
      EXPECT_EQ(component->error(),
                "Cannot write file " + output +
                    (kind == kLink ? ": it is a symbolic link, which is not followed."
                                   : ": it is a FIFO, not a regular file."));
      if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0);
        close(reader);
      }
    }
    EXPECT_EQ(ReadFile(pointed_to), "kept");
    std::filesystem::remove(output);
    std::filesystem::remove(pointed_to);

    // A device that the caller names on purpose takes the document; one that is full says so
    // as a full disk does.
    for (const char* device : {"/dev/null", "/dev/full"}) {
      SCOPED_TRACE(device);
      const std::unique_ptr<Component> component = Prepare();
      component->Set(job_.task.output_file, device);
      component->Set(job_.task.overwrite, true);
      const int code = component->Do(job_.opens ? job_.task.close : job_.task.run);
      if (device == std::string("/dev/null")) {
        EXPECT_EQ(code, 0) << component->error();
        continue;
      }
      EXPECT_EQ(code, 7);
      EXPECT_EQ(component->error(), "Error writing file. " + std::string(strerror(ENOSPC)) + ".");
    }
  }

  /// A save in place, as root over a user's file: the file stays the user's, with its mode.
  void ExpectOwnerAndModeKept() {
    MakeInput(300);
    const std::string path = PathOf("in.pdf");
    WriteFile(path, input_);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(path.c_str(), 1234, 4321), 0);
    }
    const std::unique_ptr<Component> component = Prepare();
    ASSERT_EQ(component->Do(job_.opens ? job_.task.close : job_.task.run), 0) << component->error();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_FALSE(ReadFile(path) == input_);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(info.st_uid, 1234u);
      EXPECT_EQ(info.st_gid, 4321u);
    }
  }

  const Job& job_ = GetParam();
  size_t output_size_ = 0;

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

  std::unique_ptr<Component> Prepare() {
    auto component = std::make_unique<Component>(job_.task.api);
    const Task& task = job_.task;
    if (&task == &kSign) {
      component->Set(VM_SIGN_VALIDATION_POLICY, vpNone);
      component->Set(VM_SIGN_TRUST_SOURCES, tsManual);
      component->LoadCertificate(VM_SIGN_SIGNING_CERT, cstPEMKeyBlob, alice());
      component->Set(VM_SIGN_PASSWORD, kPassword);
    } else if (&task == &kVerify) {
      component->Set(VM_VERIFY_VALIDATION_POLICY, vpNone);
      component->Set(VM_VERIFY_TRUST_SOURCES, tsManual);
      component->Set(VM_VERIFY_PASSWORD, kPassword);
    } else if (&task == &kEncrypt) {
      component->Config("HardenedKeyGeneration=false");  // It is slow on purpose.
      if (job_.for_recipient) {
        AddRecipient(*component);
      } else {
        component->Set(VM_ENCRYPT_PASSWORD, kPassword);
      }
    } else if (job_.for_recipient) {
      component->LoadCertificate(VM_DECRYPT_DECRYPTION_CERT, cstPEMKeyBlob, alice());
    } else {
      component->Set(VM_DECRYPT_PASSWORD, kPassword);
    }
    Connect(*component);
    if (!job_.opens) return component;
    EXPECT_EQ(component->Do(&task == &kSign ? +VM_SIGN_DO_OPEN : VM_ENCRYPT_DO_OPEN), 0);
    if (job_.attaches) {
      EXPECT_EQ(component->Do(VM_SIGN_DO_ADD_ATTACHMENT, {pki_.Write("more", noise_), ""}), 0);
    }
    EXPECT_EQ(component->Do(task.run), 0);
    return component;
  }

  void Connect(Component& component) {
    if (job_.output.empty()) return component.Set(job_.task.input_data, input_);
    component.Set(job_.task.input_file, PathOf("in.pdf"));
    component.Set(job_.task.output_file, PathOf(job_.output));
    component.Set(job_.task.overwrite, job_.output == "in.pdf");
    component.Config("TempPath=" + folder_);
  }

  std::string alice() const { return pki_.Read("alice.key") + pki_.Read("alice.pem"); }

  void AddRecipient(Component& encrypter) const {
    encrypter.Set(VM_ENCRYPT_ENCRYPTION_CERT + VM_CERT_ENCODED, pki_.Read("alice.pem"));
  }

  void ExpectDone(Component& component) {
    if (&job_.task == &kVerify) {
      EXPECT_EQ(component.Int(VM_VERIFY_SIGNATURE_COUNT), 1);
      EXPECT_EQ(component.Int(VM_VERIFY_SIGNATURE + VM_SIGNATURE_VALIDATION_RESULT), svrValid);
      return;
    }
    const std::string output = job_.output.empty() ? component.Bytes(job_.task.output_data)
                                                   : ReadFile(PathOf(job_.output));
    output_size_ = output.size();
    Verifier verifier;
    verifier.Set(VM_VERIFY_VALIDATION_POLICY, vpNone);
    verifier.Set(VM_VERIFY_PASSWORD, kPassword);
    if (job_.for_recipient) {
      verifier.LoadCertificate(VM_VERIFY_DECRYPTION_CERT, cstPEMKeyBlob, alice());
    }
    verifier.Set(VM_VERIFY_INPUT_DATA, output);
    ASSERT_DONE(verifier, VM_VERIFY_DO_OPEN);
    ASSERT_DONE(verifier, VM_VERIFY_DO_ENCRYPTED);
    const bool encrypted =
        &job_.task == &kEncrypt || (&job_.task == &kSign && job_.qpdf_options == kEncrypted);
    EXPECT_EQ(VELLUMARK_AS_INT(verifier.result) != 0, encrypted);
    if (&job_.task == &kSign) {
      ASSERT_DONE(verifier, VM_VERIFY_DO_VERIFY);
      EXPECT_EQ(verifier.Int(VM_VERIFY_SIGNATURE_COUNT), 1);
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_VALIDATION_RESULT), svrValid);
      EXPECT_EQ(verifier.CoverageEndsAt(), std::ssize(output));
    }
    ASSERT_EQ(verifier.Int(VM_VERIFY_ATTACHMENT_COUNT), 1 + job_.attaches);
    for (int i = 0; i <= job_.attaches; ++i) {
      ASSERT_DONE(verifier, VM_VERIFY_DO_SAVE_ATTACHMENT, {i, ""});
      EXPECT_TRUE(verifier.Bytes(VM_VERIFY_ATTACHMENT + VM_ATTACHMENT_DATA, i) == noise_);
    }
  }

  Pki pki_;
  /// Too long a path to be copied without an allocation.
  const std::string folder_ = pki_.Path(std::string(150, 'f'));
  std::string noise_, input_;
};

TEST_P(Faults, OneAllocationFails) { ExpectSurvivesScarceMemory(ScarceMemory::kOnce); }

TEST_P(Faults, MemoryRunsOut) { ExpectSurvivesScarceMemory(ScarceMemory::kForGood); }

TEST_P(Faults, DiskFillsUp) {
  // Longer than the buffer of a file, so that a write can fail before the last flush.
  MakeInput(70000);
  ASSERT_EQ(RunUnder<FullDisk>(size_t{1} << 20), 0);
  const bool writes_a_file = !job_.output.empty();
  // Signatures and compressed streams vary a little in length.
  const size_t size = std::max<size_t>(output_size_, 50) - 50;
  int write_errors = 0;
  for (size_t missing = 0; missing <= size && !HasFailure(); missing += missing / 4 + 200) {
    SCOPED_TRACE("room for " + std::to_string(size - missing) + " bytes");
    const int code = RunUnder<FullDisk>(size - missing);
    EXPECT_NE(code == 0, writes_a_file);
    write_errors += code == 7;
  }
  EXPECT_NE(RunUnder<FullDisk>(size_t{0}) == 0, writes_a_file);
  EXPECT_EQ(write_errors > 0, writes_a_file);
}

TEST_P(Faults, AnInPlaceSaveKeepsTheOwnerAndTheMode) {
  if (job_.output == "in.pdf") ExpectOwnerAndModeKept();
}

TEST_P(Faults, ALinkOrAFifoAtTheOutputIsRefused) {
  // The jobs in memory write no file, and those in place read the input through the same name.
  if (job_.output == "out.pdf") ExpectALinkOrAFifoAtTheOutputRefused();
}

INSTANTIATE_TEST_SUITE_P(, Faults, testing::ValuesIn(kJobs), testing::PrintToStringParamName());

/// A method whose input, and output if it has one, are the host's streams.
struct StreamJob {
  const char* name;
  const ComponentFunctions& api;
  int set_input, set_output, method;
};

const StreamJob kStreamJobs[] = {
    {"Sign", kPdfSign, VM_SIGN_DO_SET_INPUT_STREAM, VM_SIGN_DO_SET_OUTPUT_STREAM, VM_SIGN_DO_SIGN},
    {"Verify", kPdfVerify, VM_VERIFY_DO_SET_INPUT_STREAM, 0, VM_VERIFY_DO_VERIFY},
    {"Encrypt", kPdfEncrypt, VM_ENCRYPT_DO_SET_INPUT_STREAM, VM_ENCRYPT_DO_SET_OUTPUT_STREAM,
     VM_ENCRYPT_DO_ENCRYPT},
    {"Decrypt", kPdfDecrypt, VM_DECRYPT_DO_SET_INPUT_STREAM, VM_DECRYPT_DO_SET_OUTPUT_STREAM,
     VM_DECRYPT_DO_DECRYPT},
};

void PrintTo(const StreamJob& job, std::ostream* out) { *out << job.name; }

class HostStreamFaults : public testing::TestWithParam<StreamJob> {
 protected:
  HostStreamFaults() {
    pki_.Issue("alice", {.key = KeyKind::kP256});
    std::filesystem::create_directory(temp_folder_);
    if (job_.api.create == kPdfVerify.create) {
      input_ = Signer(pki_, "alice").Sign(Sample());
    } else if (job_.api.create == kPdfDecrypt.create) {
      pki_.Write("plain.pdf", Sample());
      pki_.Run("qpdf plain.pdf in.pdf --encrypt " + std::string(kPassword) + " owner 256 --");
      input_ = pki_.Read("in.pdf");
    } else {
      input_ = Sample();
    }
  }

  /// Runs the job on a new handle. After an error, checks that it leaves nothing behind and that
  /// the handle can still do the job. Returns the code.
  int Run(HostStreams& streams) {
    const auto open_files = CountOpenFiles();
    const std::unique_ptr<Component> component = Prepare();
    streams.input = input_;
    const int code = streams.Run(*component, job_.set_input, job_.set_output, job_.method);
    if (code == 0) {
      ExpectDone(*component, streams.output);
    } else {
      EXPECT_NE(component->error(), "");
      EXPECT_EQ(CountFiles(temp_folder_), 0);
      HostStreams healthy;
      healthy.input = input_;
      EXPECT_EQ(healthy.Run(*component, job_.set_input, job_.set_output, job_.method), 0)
          << "at the second attempt: " << component->error();
      ExpectDone(*component, healthy.output);
    }
    EXPECT_EQ(CountFiles(temp_folder_), 0);
    EXPECT_EQ(CountOpenFiles(), open_files);
    return code;
  }

  void ExpectDone(Component& component, const std::string& output) {
    if (job_.set_output == 0) {
      EXPECT_EQ(component.Int(VM_VERIFY_SIGNATURE + VM_SIGNATURE_VALIDATION_RESULT), svrValid);
      return;
    }
    const bool encrypts = job_.api.create == kPdfEncrypt.create;
    EXPECT_EQ(output.find("/Encrypt") != std::string::npos, encrypts);
    if (encrypts) {
      EXPECT_EQ(output.find("Bernoulli"), std::string::npos);
    }
    EXPECT_EQ(output.find("/ByteRange") != std::string::npos, job_.api.create == kPdfSign.create);
    EXPECT_GT(output.rfind("%%EOF"), output.size() - 8);
  }

  const StreamJob& job_ = GetParam();

 private:
  std::unique_ptr<Component> Prepare() {
    auto component = std::make_unique<Component>(job_.api);
    component->Config("TempPath=" + temp_folder_);
    if (job_.api.create == kPdfSign.create) {
      component->Set(VM_SIGN_VALIDATION_POLICY, vpNone);
      component->LoadCertificate(VM_SIGN_SIGNING_CERT, cstPEMKeyBlob,
                                 pki_.Read("alice.key") + pki_.Read("alice.pem"));
    } else if (job_.api.create == kPdfVerify.create) {
      component->Set(VM_VERIFY_TRUST_SOURCES, tsManual);
      component->Set(VM_VERIFY_TRUSTED_CERT_COUNT, 1);
      component->Set(VM_VERIFY_TRUSTED_CERT + VM_CERT_ENCODED, pki_.Read("alice.pem"));
    } else if (job_.api.create == kPdfEncrypt.create) {
      component->Config("HardenedKeyGeneration=false");
      component->Set(VM_ENCRYPT_PASSWORD, kPassword);
    } else {
      component->Set(VM_DECRYPT_PASSWORD, kPassword);
    }
    return component;
  }

  Pki pki_;
  const std::string temp_folder_ = pki_.Path("temp");
  std::string input_;
};

TEST_P(HostStreamFaults, FailingReadsWritesOrCloseGiveAnError) {
  HostStreams healthy;
  ASSERT_EQ(Run(healthy), 0);
  // Each call in turn while there are few, and a spread of them after.
  const auto next = [](int calls) { return calls + 1 + calls / 8; };
  for (int allowed = 0; allowed < healthy.reads && !HasFailure(); allowed = next(allowed)) {
    SCOPED_TRACE("after " + std::to_string(allowed) + " reads");
    HostStreams streams;
    streams.reads_left = allowed;
    EXPECT_NE(Run(streams), 0);
  }
  for (int allowed = 0; allowed < healthy.writes && !HasFailure(); allowed = next(allowed)) {
    SCOPED_TRACE("after " + std::to_string(allowed) + " writes");
    HostStreams streams;
    streams.writes_left = allowed;
    EXPECT_NE(Run(streams), 0);
  }
  // Only a stream that was written to can lose bytes when it fails to close.
  HostStreams streams;
  streams.fails_close = true;
  EXPECT_EQ(Run(streams) == 0, job_.set_output == 0);
  EXPECT_GT(streams.closes, 0);
}

INSTANTIATE_TEST_SUITE_P(, HostStreamFaults, testing::ValuesIn(kStreamJobs),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace vellumark::test
