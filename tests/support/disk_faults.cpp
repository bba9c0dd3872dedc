/*
 * Makes disk calls fail, records them or kills the process at one of them, by defining write,
 * fsync, syncfs, rename, renameat2 and close in the program itself. These wrappers consult global
 * state that FailingIo and CallLog set in their constructors and switch off in their destructors,
 * so no two objects of the same class should live at once. Unless a call is made to fail, it goes
 * on to the C library's function, found through dlsym. SmallDisk works apart from this, with a
 * real limit set by the kernel.
 */
#include "support/disk_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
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
#include <string>
#include <vector>

namespace vellumark::test {
namespace {

// -1 equals no FailingIo::Call, so nothing fails while no FailingIo lives.
std::atomic<int> failing_call{-1};
std::atomic<int> failure_count{0};
char failing_folder[PATH_MAX];

/// The path that the descriptor was opened under, as the system keeps it.
bool DescriptorTarget(int descriptor, std::string& path) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  // readlink writes no terminator, so the length it returns marks the end of the path.
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  path.assign(target, static_cast<size_t>(length));
  return true;
}

/// Whether the descriptor is a regular file under the failing folder.
bool Fails(int descriptor, FailingIo::Call call, bool folder = false) {
  // Tested first, so that ordinary calls cost no more than this load.
  if (failing_call.load() != call) return false;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !(folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
    return false;
  std::string target;
  if (!DescriptorTarget(descriptor, target)) return false;
  const size_t prefix = strlen(failing_folder);
  // The character after the prefix must end the name: with the folder /tmp/a, /tmp/a/x matches and
  // /tmp/ab/x does not. The folder itself matches when a folder is asked for.
  if (strncmp(target.c_str(), failing_folder, prefix) != 0 ||
      (target[prefix] != '/' && !(folder && target[prefix] == '\0')))
    return false;
  // A true answer is counted here as a failure, so a wrapper must ask once per call and then
  // really fail it.
  failure_count.fetch_add(1);
  return true;
}

template <typename Function>
Function Real(const char* name) {
  // RTLD_NEXT skips the program's own definition; an ordinary lookup could find the wrapper again
  // and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::atomic<bool> logging{false};
int kill_at_call = 0;
char logged_folder[PATH_MAX];
std::vector<std::string>* call_log = nullptr;

/// `path` relative to the logged folder, or nothing when it lies outside.
bool Relative(const char* path, std::string& relative) {
  char resolved[PATH_MAX];
  std::string whole = path;
  // The last name may not exist yet (the target of a rename): its folder is resolved.
  const size_t slash = whole.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (!realpath(folder.c_str(), resolved)) return false;
  // With /tmp/a logged, /tmp/a/b/../x.pdf becomes /tmp/a/x.pdf and then "x.pdf". A path that ends
  // in a slash or "." stands for the folder itself.
  whole = std::string(resolved) + (name.empty() || name == "." ? "" : "/" + name);
  const std::string prefix = logged_folder;
  if (whole == prefix) {
    relative = ".";
    return true;
  }
  if (!whole.starts_with(prefix + "/")) return false;
  relative = whole.substr(prefix.size() + 1);
  return true;
}

bool DescriptorPath(int descriptor, std::string& relative) {
  std::string target;
  return DescriptorTarget(descriptor, target) && Relative(target.c_str(), relative);
}

/// Writes the call down, or kills the process in its place when its number has come.
void Log(const std::string& call) {
  // The list holds the calls before this one, so with kill_at 3 the process dies when two are
  // written down. The wrappers log before they call the real function, so the third is never
  // carried out.
  if (kill_at_call > 0 && static_cast<int>(call_log->size()) + 1 == kill_at_call) raise(SIGKILL);
  call_log->push_back(call);
}

void LogDescriptor(const char* call, int descriptor) {
  if (!logging.load()) return;
  // Switched off meanwhile, so that a wrapped call made while resolving the path is not logged in
  // its turn.
  logging = false;
  if (std::string name; DescriptorPath(descriptor, name)) Log(std::string(call) + " " + name);
  logging = true;
}

void LogRename(const char* from, const char* to) {
  if (!logging.load()) return;
  logging = false;
  std::string old_name;
  std::string new_name;
  if (Relative(from, old_name) && Relative(to, new_name))
    Log("rename " + old_name + " " + new_name);
  logging = true;
}

}  // namespace

CallLog::CallLog(const std::string& folder, int kill_at) {
  // Resolved once here, because Relative compares it with resolved paths.
  snprintf(logged_folder, sizeof logged_folder, "%s",
           std::filesystem::canonical(folder).string().c_str());
  // Static, so that calls() can still be read after the CallLog is gone; the next one clears it.
  static std::vector<std::string> calls;
  calls.clear();
  call_log = &calls;
  kill_at_call = kill_at;
  // Comes last, when the folder, the list and the kill number are in place for the wrappers.
  logging = true;
}

CallLog::~CallLog() { logging = false; }

std::vector<std::string> CallLog::calls() {
  return call_log ? *call_log : std::vector<std::string>{};
}

SmallDisk::SmallDisk(size_t size) : size_(size) {
  char pattern[] = "/tmp/vellumark-small-disk-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("no folder for the small disk");
  path_ = pattern;
  const std::string options = "size=" + std::to_string(size_);
  // A refused mount is no error: mounted_ stays false and Fill sets a file size limit instead.
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  Empty();
  if (mounted_) {
    std::error_code ignored;
    // Empties the tmpfs; the mount point itself cannot go while mounted, hence the ignored error
    // and the second removal below.
    std::filesystem::remove_all(path_, ignored);
    umount2(path_.c_str(), MNT_DETACH);
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void SmallDisk::Fill() {
  // A tmpfs is bounded already. A second Fill must not run on, or it would save the lowered limit
  // as the previous one.
  if (mounted_ || limited_) return;
  // By default this signal ends the process; ignored, it lets the write fail with EFBIG.
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &previous_);
  // Just the soft limit is lowered, since a process without privileges could not raise the hard
  // one again.
  const rlimit limit{size_, previous_.rlim_max};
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
  // Set after the folder and the counter, since this is what makes the wrappers start to fail.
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
  // Logged before the fault is decided, so a call that fails with EIO is in the log too.
  vellumark::test::LogDescriptor("fsync", descriptor);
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
  vellumark::test::LogDescriptor("syncfs", descriptor);
  if (vellumark::test::Fails(descriptor, FailingIo::kFsync, /*folder=*/true)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = vellumark::test::Real<int (*)(const char*, const char*)>("rename");
  vellumark::test::LogRename(from, to);
  return real(from, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned flags) noexcept {
  static const auto real =
      vellumark::test::Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  // The library names both by path from the working folder.
  if (from_folder == AT_FDCWD && to_folder == AT_FDCWD) vellumark::test::LogRename(from, to);
  return real(from_folder, from, to_folder, to, flags);
}

int close(int descriptor) {
  using vellumark::test::FailingIo;
  static const auto real = vellumark::test::Real<int (*)(int)>("close");
  // Asked before the real close, because afterwards the descriptor no longer leads to a path.
  const bool fail = vellumark::test::Fails(descriptor, FailingIo::kClose);
  const int result = real(descriptor);
  if (!fail) return result;
  // Set after the real close, which could change errno itself.
  errno = EIO;
  return -1;
}

}  // extern "C"
