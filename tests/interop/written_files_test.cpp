// What a stranger may leave at the name of a file that the library writes, in a folder that others
// write to: a link, a FIFO that someone reads, one that nobody reads, another user's file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "interop/host.h"

namespace vellumark::test {
namespace {

enum Kind { kLink, kReadFifo, kLoneFifo, kTheirs };

/// Puts `kind` at `path`; the reader of a FIFO, or -1.
int Plant(const std::string& path, Kind kind, const std::string& pointed_to) {
  std::filesystem::remove(path);
  switch (kind) {
    case kLink:
      std::filesystem::create_symlink(pointed_to, path);
      return -1;
    case kTheirs:
      WriteFile(path, "theirs\n");
      EXPECT_EQ(chown(path.c_str(), 1234, 4321), 0);
      return -1;
    default:
      EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
      return kind == kReadFifo ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  }
}

/// What the FIFO's reader got, which it then closes.
std::string Drain(int reader) {
  if (reader < 0) return "";
  std::string got;
  char buffer[4096];
  for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, count);
  close(reader);
  return got;
}

TEST(WrittenFiles, AKeyIsExportedToNoLinkFifoOrDevice) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  const std::string kept = pki.Write("elsewhere", "kept");
  Component manager(kCertMgr);
  manager.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                          pki.Read("alice.key") + pki.Read("alice.pem"));
  manager.Set(VM_CERTMGR_EXPORT_FORMAT, "PKCS8");
  const std::string path = pki.Path("key.pem");
  const auto export_to = [&](const std::string& file) {
    return manager.Do(VM_CERTMGR_DO_EXPORT_CERTIFICATE, {file, ""});
  };
  for (const Kind kind : {kLink, kReadFifo, kLoneFifo}) {
    SCOPED_TRACE(kind);
    const int reader = Plant(path, kind, kept);
    EXPECT_EQ(export_to(path), 4);
    EXPECT_EQ(manager.error(),
              "Can't open certificate file. Cannot write file " + path +
                  (kind == kLink ? ": it is a symbolic link, which is not followed."
                                 : ": it is a FIFO, not a regular file."));
    EXPECT_EQ(Drain(reader), "");
  }
  EXPECT_EQ(ReadFile(kept), "kept");

  // Not even a device that the caller names takes a private key; a certificate alone it does.
  EXPECT_EQ(export_to("/dev/null"), 4);
  EXPECT_EQ(manager.error(),
            "Can't open certificate file. Cannot write file /dev/null: it is a character device, "
            "not a regular file.");
  manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 0);
  manager.Set(VM_CERTMGR_EXPORT_FORMAT, "PEM");
  EXPECT_EQ(export_to("/dev/null"), 0) << manager.error();

  std::filesystem::remove(path);
  manager.Set(VM_CERTMGR_EXPORT_PRIVATE_KEY, 1);
  manager.Set(VM_CERTMGR_EXPORT_FORMAT, "PKCS8");
  ASSERT_EQ(export_to(path), 0) << manager.error();
  EXPECT_EQ(pki.Run("openssl pkey -in key.pem"), pki.Run("openssl pkey -in alice.key"));
}

TEST(WrittenFiles, TheDebugLogFollowsNoLinkNeverBlocksAndMasksTheUrlsUserInformation) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  const std::string kept = pki.Write("elsewhere", "kept");
  const std::string log = pki.Path("debug.log");
  // Nothing listens on port 1: the download fails at once, after the URL is logged. A password,
  // and a token that a service hands out as the user name alone.
  std::string url = "http://alice:Open%20sesame@127.0.0.1:1/tsa";
  std::string secret = "sesame";
  const auto sign = [&] {
    Signer signer(pki, "alice");
    // What a host keeps of the failure: its log events, its error event and the last error.
    std::string told;
    signer.on_event = [&](int event, void** argv, int*) {
      if (event == VM_EVENT_LOG || event == VM_EVENT_ERROR) {
        told += static_cast<const char*>(argv[1]);
        told += '\n';
      }
      return 0;
    };
    signer.Config("LogDebugFile=" + log);
    signer.Config("LogLevel=3");
    signer.Set(VM_SIGN_SIGNATURE_TYPE, stAdvanced);
    signer.Set(VM_SIGN_SIGNATURE_PROFILE, pfBaselineT);
    signer.Set(VM_SIGN_TIMESTAMP_SERVER, url);
    signer.Set(VM_SIGN_INPUT_DATA, Sample());
    EXPECT_EQ(signer.Do(VM_SIGN_DO_SIGN), 802) << signer.error();
    told += signer.error();
    EXPECT_NE(told.find("Failed to download from \"http://******@127.0.0.1:1/tsa\""),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find(secret), std::string::npos) << told;
  };
  for (const auto& [user_information, part] :
       {std::pair{"alice:Open%20sesame", "sesame"}, std::pair{"dG9rZW4tMTIzNDU", "dG9rZW4"}}) {
    url = std::string("http://") + user_information + "@127.0.0.1:1/tsa";
    secret = part;
    std::filesystem::remove(log);
    sign();
    const std::string written = ReadFile(log);
    EXPECT_NE(written.find("http://******@127.0.0.1:1/tsa"), std::string::npos) << written;
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
  }

  std::vector<Kind> kinds = {kLink, kReadFifo, kLoneFifo};
  if (geteuid() == 0) kinds.push_back(kTheirs);
  for (const Kind kind : kinds) {
    SCOPED_TRACE(kind);
    const int reader = Plant(log, kind, kept);
    sign();
    EXPECT_EQ(Drain(reader), "");
    if (kind == kTheirs) {
      EXPECT_EQ(ReadFile(log), "theirs\n");
    }
  }
  EXPECT_EQ(ReadFile(kept), "kept");
}

}  // namespace
}  // namespace vellumark::test
