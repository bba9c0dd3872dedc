#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Files and other programs, for tests and benchmarks. A failure of the scaffolding itself throws,
/// which fails the test.
namespace vellumark::test {

/// Blanks between the digits are skipped.
std::string FromHex(std::string_view hex);
/// Lower case.
std::string ToHex(std::string_view bytes);
/// `size` bytes of every value, NUL and CR LF among them: byte i is i * step + i / 256, modulo 256.
std::string PatternBytes(size_t size, size_t step);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
/// The paths of the files under `folder` whose names end in `suffix`, sorted.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view suffix = "");

/// The folder that VELLUMARK_TEST_DATA names, or "".
std::string DataDir();
/// The path of a file or folder of Debian's python3-cryptography-vectors.
std::string VectorPath(std::string_view name);

/// The words that run a command as if the clock showed `shift`, such as "+3d" or "-400d", by
/// loading the clock-shifting library itself: the wrapper program of that package keeps a named
/// semaphore per process id, which a killed run leaves behind for a later process of the same id
/// to trip over.
std::vector<std::string> ShiftedClock(const std::string& shift);
/// The same words joined for the shell.
std::string ShiftedClockPrefix(const std::string& shift);

/// One word for the shell.
std::string Quote(std::string_view word);

/// Whether this is a sanitizer build (AddressSanitizer or ThreadSanitizer), and whether it is the
/// ThreadSanitizer build, whose runtime takes its settings from TSAN_OPTIONS.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

/// How many times slower the sanitizer builds run arithmetic and allocation-heavy code than a plain
/// build, for the tests whose bounds of time are a plain build's.
inline constexpr double kSanitizerSlowdown = kUnderSanitizer ? 4 : 1;

/// The CPU time used so far by this process, and by the commands it has run.
double CpuSeconds();
double ChildCpuSeconds();

struct CommandResult {
  int exit_code = 0;
  std::string out;
  std::string err;
};

/// A folder that is removed with the object, and in which commands run.
class TempDir {
 public:
  TempDir();
  /// Inside `parent`, for files that belong beside a build rather than in the temporary folder.
  explicit TempDir(const std::string& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const;
  /// Returns the path of the file.
  std::string Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;

  /// Runs a shell command in the folder.
  CommandResult Try(const std::string& command, std::string_view input = "") const;
  /// As Try for a command that must succeed; returns its standard output.
  std::string Run(const std::string& command, std::string_view input = "") const;
  /// Runs a script with Debian's Python, which sees the python3-* packages.
  std::string Python(std::string_view script, std::string_view input = "") const;

 private:
  std::string path_;
};

/// Sets TZ until the end of the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();

 private:
  bool was_set_;
  std::string previous_;
};

}  // namespace vellumark::test
