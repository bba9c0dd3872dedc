#include "support/disk_faults.h"

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace vellumark::test {
namespace {

std::atomic<int> failing_call{-1};
std::atomic<int> failure_count{0};
char failing_folder[PATH_MAX];

/// Whether the descriptor is a regular file under the failing folder.
bool Fails(int descriptor, FailingIo::Call call, bool folder = false) {
  if (failing_call.load() != call) return false;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !(folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
    return false;
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const size_t prefix = strlen(failing_folder);
  if (strncmp(target, failing_folder, prefix) != 0 ||
      (target[prefix] != '/' && !(folder && target[prefix] == '\0')))
    return false;
  failure_count.fetch_add(1);
  return true;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

SmallDisk::SmallDisk() {
  char pattern[] = "/tmp/vellumark-small-disk-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no folder for the small disk");
  path_ = pattern;
  const std::string options = "size=" + std::to_string(kSize);
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  Empty();
  if (mounted_) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    umount2(path_.c_str(), MNT_DETACH);
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void SmallDisk::Fill() {
  if (mounted_ || limited_) return;
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &previous_);
  const rlimit limit{kSize, previous_.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  limited_ = true;
}

void SmallDisk::Empty() {
  if (!limited_) return;
  setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, handler_);
  limited_ = false;
}

FailingIo::FailingIo(const std::string& folder, Call call) {
  const std::string resolved = std::filesystem::canonical(folder).string();
  snprintf(failing_folder, sizeof failing_folder, "%s", resolved.c_str());
  failure_count = 0;
  failing_call = call;
}

FailingIo::~FailingIo() { failing_call = -1; }

int FailingIo::failures() { return failure_count.load(); }

std::string ListNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

}  // namespace vellumark::test

// The library calls these through the C library's entry points, which a definition in the program
// takes the place of.
extern "C" {

ssize_t write(int descriptor, const void* data, size_t size) {
  using vellumark::test::FailingIo;
  static const auto real = vellumark::test::Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (vellumark::test::Fails(descriptor, FailingIo::kWrite)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, data, size);
}

int fsync(int descriptor) {
  using vellumark::test::FailingIo;
  static const auto real = vellumark::test::Real<int (*)(int)>("fsync");
  if (vellumark::test::Fails(descriptor, FailingIo::kFsync)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

// A flush of the whole file system through one of its folders fails as the flush of a file in it.
int syncfs(int descriptor) {
  using vellumark::test::FailingIo;
  static const auto real = vellumark::test::Real<int (*)(int)>("syncfs");
  if (vellumark::test::Fails(descriptor, FailingIo::kFsync, /*folder=*/true)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

int close(int descriptor) {
  using vellumark::test::FailingIo;
  static const auto real = vellumark::test::Real<int (*)(int)>("close");
  const bool fail = vellumark::test::Fails(descriptor, FailingIo::kClose);
  const int result = real(descriptor);
  if (!fail) return result;
  errno = EIO;
  return -1;
}

}  // extern "C"
