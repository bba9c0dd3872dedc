#include "support/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace vellumark::test {
namespace {

/// How long a peer may take to come up. A loaded machine may take many seconds to start python,
/// squid or openssl cold; only a peer that never comes up waits all of it.
constexpr auto kStartWait = std::chrono::seconds(30);

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Spawn(const std::vector<std::string>& argv, const std::string& folder,
                        bool pipe_output, std::string& why, bool pipe_errors) {
  if (argv.empty() || !HaveProgram(argv[0])) {
    why = (argv.empty() ? std::string("nothing") : argv[0]) + " is not installed";
    return false;
  }
  int fds[2] = {-1, -1};
  if (pipe_output && pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (pipe_output) dup2(fds[1], 1);
    if (pipe_errors) dup2(fds[1], 2);
    const int null = open("/dev/null", O_RDWR);
    if (!pipe_output) dup2(null, 1);
    dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pipe_output) {
    close(fds[1]);
    output_ = fds[0];
  }
  return pid_ > 0;
}

std::string PeerProcess::ReadUntil(bool (*done)(const std::string&, const std::string&),
                                   const std::string& marker) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + kStartWait;
  while (!done(text, marker) && std::chrono::steady_clock::now() < end) {
    pollfd poller{output_, POLLIN, 0};
    if (poll(&poller, 1, 100) <= 0) continue;
    char c = 0;
    if (read(output_, &c, 1) != 1) break;
    text += c;
  }
  return text;
}

bool PeerProcess::StartPrintingPort(const std::vector<std::string>& argv, const std::string& folder,
                                    std::string& why) {
  if (!Spawn(argv, folder, true, why)) return false;
  const std::string line = ReadUntil(
      [](const std::string& text, const std::string&) { return text.ends_with('\n'); }, "");
  // A line cut short by the deadline is no port.
  port_ = line.ends_with('\n') ? std::atoi(line.c_str()) : 0;
  if (port_ <= 0) {
    why = argv[0] + " printed no port";
    Stop();
    return false;
  }
  return true;
}

bool PeerProcess::StartAwaiting(const std::vector<std::string>& argv, const std::string& folder,
                                int port, const std::string& marker, std::string& why) {
  if (!Spawn(argv, folder, true, why, true)) return false;
  const std::string text =
      ReadUntil([](const std::string& text,
                   const std::string& marker) { return text.find(marker) != std::string::npos; },
                marker);
  if (text.find(marker) == std::string::npos) {
    // What it said instead, such as why a namespace could not be made, is the reason to show.
    std::string said = text;
    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
    why = argv[0] + " did not say \"" + marker + "\"" +
          (said.empty() ? std::string(" and printed nothing") : ": " + said);
    Stop();
    return false;
  }
  port_ = port;
  return true;
}

bool PeerProcess::StartOnPort(const std::vector<std::string>& argv, const std::string& folder,
                              int port, std::string& why) {
  if (!Spawn(argv, folder, false, why)) return false;
  port_ = port;
  const auto end = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < end) {
    if (Accepts(port)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why = argv[0] + " ended before it listened on port " + std::to_string(port);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why = argv[0] + " did not listen on port " + std::to_string(port);
  Stop();
  return false;
}

namespace {

/// libfaketime names its shared memory and its semaphore after the process that loaded it first,
/// and removes them when that process exits, but not when it is killed, as a peer is when it is
/// stopped: the segments of this user whose process is gone are removed.
void RemoveFaketimeSegments() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    std::string_view rest = name;
    bool ours = false;
    for (const std::string_view prefix : {"faketime_shm_", "sem.faketime_sem_"}) {
      if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size()), ours = true;
    }
    struct stat status {};
    if (!ours || stat(entry.path().c_str(), &status) != 0 || status.st_uid != geteuid()) continue;
    const long owner = std::strtol(std::string(rest).c_str(), nullptr, 10);
    if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace

void PeerProcess::Stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    RemoveFaketimeSegments();
  }
  pid_ = -1;
  if (output_ >= 0) close(output_);
  output_ = -1;
}

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::listen(fd_, backlog) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

int LoopbackListener::AcceptOne(int timeout_ms) {
  pollfd waiting{fd_, POLLIN, 0};
  const int fd = ::poll(&waiting, 1, timeout_ms) == 1 ? ::accept(fd_, nullptr, nullptr) : -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return fd;
}

int ConnectLoopback(int port) {
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string Exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  }
  close(fd);
  return answer;
}

int FreePort() {
  // Tests run side by side, and a port that one of them has just released may be handed to another
  // by the kernel before the first one's peer binds it. So the ports come from one counter that all
  // test processes share through a locked file, below the kernel's range for outgoing connections.
  constexpr int kFirst = 20000, kCount = 12000;
  // Shared by every user of the machine: its creator opens it to all, whatever the umask, so that
  // one user's tests and another's draw from the same counter.
  const int lock = open("/tmp/vellumark-test-ports", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) {
    // Only its owner (or root) may; for the others the file is already open to all.
    static_cast<void>(fchmod(lock, 0666));
    flock(lock, LOCK_EX);
  }
  unsigned counter = 0;
  if (lock >= 0 && pread(lock, &counter, sizeof counter, 0) != sizeof counter) counter = getpid();
  int port = 0;
  for (int tries = 0; tries < kCount && port == 0; ++tries) {
    const int candidate = kFirst + static_cast<int>(counter++ % kCount);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(candidate));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port = candidate;
    close(fd);
  }
  if (lock >= 0) {
    if (pwrite(lock, &counter, sizeof counter, 0) != sizeof counter) counter = 0;
    close(lock);
  }
  return port;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string FedOnceSeen(const std::string& peer, const std::string& marker,
                        const std::string& script) {
  return "sh -c 'rm -f peer-output; (" + UntilSeen(marker) + script + ") | " + peer +
         " | tee peer-output'";
}

std::string UntilSeen(const std::string& marker, int count) {
  // Read through cat, which says nothing while tee has yet to make the file, so that grep counts
  // 0 then.
  return "until [ \"$(cat peer-output 2>/dev/null | grep -cF -e \"" + marker + "\")\" -ge " +
         std::to_string(count) + " ]; do sleep 0.05; done; ";
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vellumark::test
