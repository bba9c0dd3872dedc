/*
 * Gives tests their scratch folders, files and shell commands. TempDir::Try is the path that
 * commands take: the folder is the working directory, a second TempDir holds the input and output
 * as files, and their content comes back as a CommandResult. Run adds the demand for exit code 0,
 * and Python goes through Run. ScopedTimeZone changes the environment of the whole process, so
 * other threads see its zone too.
 */
#include "support/tools.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellumark::test {

namespace fs = std::filesystem;

std::string FromHex(std::string_view hex) {
  std::string digits(hex);
  std::erase_if(digits, [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex text: " + digits);
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  // The byte is unsigned so that 0x80 and above shift to an index of 8 to 15, not to a negative
  // one.
  for (const unsigned char byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

std::string PatternBytes(size_t size, size_t step) {
  std::string data(size, '\0');
  // The i / 256 term moves the pattern on by one in each block of 256: with step 1, byte 0 is 0
  // but byte 256 is 257 & 0xFF = 1, so swapped blocks show up.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * step + i / 256) & 0xFF);
  return data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return std::move(content).str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary);
  // Flushing now lets the check below see a failed write, which the destructor would hide.
  file << content << std::flush;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string DataDir() {
  const char* folder = std::getenv("VELLUMARK_TEST_DATA");
  return folder ? folder : "";
}

std::string VectorPath(std::string_view name) {
  return "/usr/lib/python3/dist-packages/cryptography_vectors/" + std::string(name);
}

std::vector<std::string> ShiftedClock(const std::string& shift) {
  // The search runs once per process, unless it throws: then the next call tries again. With the
  // error_code overload an unreadable /usr/lib gives an empty range and so ends in the throw
  // below.
  static const std::string library = [] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
      const fs::path candidate = entry.path() / "faketime" / "libfaketime.so.1";
      if (fs::exists(candidate, error)) return candidate.string();
    }
    throw std::runtime_error("libfaketime.so.1 is not installed under /usr/lib");
  }();
  return {"env", "LD_PRELOAD=" + library, "FAKETIME=" + shift};
}

std::string ShiftedClockPrefix(const std::string& shift) {
  std::string prefix;
  for (const std::string& word : ShiftedClock(shift)) prefix += Quote(word) + " ";
  return prefix;
}

std::string Quote(std::string_view word) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so it closes the word, adds an escaped quote
  // and opens the word again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? "'\\''" : std::string(1, c);
  return quoted + "'";
}

static double UsedSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double CpuSeconds() { return UsedSeconds(RUSAGE_SELF); }
// The system counts a child here only after it has ended and been waited for.
double ChildCpuSeconds() { return UsedSeconds(RUSAGE_CHILDREN); }

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const std::string& parent) : path_(fs::path(parent) / "vellumark-test-XXXXXX") {
  // mkdtemp replaces the six X in place, so path_ holds the real name from here on.
  if (!mkdtemp(path_.data())) throw std::runtime_error("cannot create " + path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return fs::path(path_) / name; }

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  WriteFile(Path(name), content);
  return Path(name);
}

std::string TempDir::Read(std::string_view name) const { return ReadFile(Path(name)); }

CommandResult TempDir::Try(const std::string& command, std::string_view input) const {
  // Lies apart from path_, so the command does not find its own streams among the folder's files.
  const TempDir streams;
  // The newline before the parenthesis lets a command end in a comment or a here-document without
  // swallowing it.
  const std::string line = "cd " + Quote(path_) + " && (" + command + "\n) <" +
                           Quote(streams.Write("in", input)) + " >" + Quote(streams.Path("out")) +
                           " 2>" + Quote(streams.Path("err"));
  const int status = std::system(line.c_str());
  // An exit code of -1 means that the shell did not exit normally; Run refuses it like any other
  // nonzero code.
  CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, streams.Read("out"),
                       streams.Read("err")};

  // A missing judge must not pass for one that refuses its input.
  constexpr int kCommandNotFound = 127;
  if (result.exit_code == kCommandNotFound) throw std::runtime_error(result.err);
  return result;
}

std::string TempDir::Run(const std::string& command, std::string_view input) const {
  CommandResult result = Try(command, input);
  if (result.exit_code != 0) {
    throw std::runtime_error(command + " exited with " + std::to_string(result.exit_code) + "\n" +
                             result.err + result.out.substr(0, 2000));
  }
  return std::move(result.out);
}

std::string TempDir::Python(std::string_view script, std::string_view input) const {
  return Run("/usr/bin/python3 -c " + Quote(script), input);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : was_set_(std::getenv("TZ") != nullptr) {
  // Copied, because setenv may invalidate the text that getenv points to.
  if (was_set_) previous_ = std::getenv("TZ");
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // An unset TZ and an empty one mean different zones, so the two cases are restored apart.
  was_set_ ? setenv("TZ", previous_.c_str(), 1) : unsetenv("TZ");
  tzset();
}

}  // namespace vellumark::test
