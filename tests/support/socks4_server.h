#pragma once

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/peer_process.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark::test {

/// A SOCKS 4 server on loopback: dante where the system packages it (Debian 12, Ubuntu 24.04),
/// else hpsockd (Debian 13, whose microsocks speaks SOCKS 5 alone). hpsockd always leaves the
/// process that starts it for a session of its own; it is found by the socket it listens on, and
/// stopped by that process id when the object goes.
class Socks4Server {
 public:
  Socks4Server() = default;
  Socks4Server(const Socks4Server&) = delete;
  Socks4Server& operator=(const Socks4Server&) = delete;
  ~Socks4Server();

  /// False with `why` when neither server is installed or the one that is does not listen.
  bool Start(const TempDir& dir, int port, std::string& why);
  const std::string& name() const { return name_; }

 private:
  bool StartHpsockd(const TempDir& dir, int port, std::string& why);

  std::string name_;
  PeerProcess dante_;
  /// hpsockd's listener, the leader of its own process group.
  int daemon_ = -1;
};

namespace socks4_detail {

/// The inode of the socket that listens on 127.0.0.1:`port`, from /proc/net/tcp; empty when none.
inline std::string ListeningInode(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (address == local && state == "0A") return inode;  // 0A: TCP_LISTEN
  }
  return "";
}

/// The process that holds the socket of `inode` open, or -1.
inline int HolderOf(const std::string& inode) {
  const std::string link = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code denied;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", denied)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(fd.path(), unreadable).string() == link)
        return std::stoi(pid);
    }
  }
  return -1;
}

/// Whether `pid` runs still: a process that ended and that no one has reaped is gone as well.
inline bool Runs(int pid) {
  if (kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

inline std::string UserName() {
  const passwd* user = getpwuid(geteuid());
  return user ? user->pw_name : std::to_string(geteuid());
}

}  // namespace socks4_detail

inline Socks4Server::~Socks4Server() {
  if (daemon_ <= 0) return;
  // Its group, with any listener it forked, where it leads one as it should; else it alone.
  const int target = getpgid(daemon_) == daemon_ ? -daemon_ : daemon_;
  kill(target, SIGTERM);
  for (int i = 0; i < 100 && socks4_detail::Runs(daemon_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (socks4_detail::Runs(daemon_)) kill(target, SIGKILL);
}

inline bool Socks4Server::Start(const TempDir& dir, int port, std::string& why) {
  if (std::ifstream("/usr/sbin/danted")) {
    Socks5Server dante;
    name_ = "dante";
    return dante.Start(dante_, dir, port, 0, why);
  }
  if (std::ifstream("/usr/sbin/hpsockd")) {
    name_ = "hpsockd";
    return StartHpsockd(dir, port, why);
  }
  why = "no SOCKS 4 server is installed (dante-server or hpsockd)";
  return false;
}

inline bool Socks4Server::StartHpsockd(const TempDir& dir, int port, std::string& why) {
  // SOCKS 4 alone (the "v4" method, number 254 of its private range), for clients on loopback to
  // any address; it works as the user who runs the tests, in the test's folder.
  dir.Write("hpsockd.conf",
            "daemon {\n  listen-address { 127.0.0.1; };\n  port " + std::to_string(port) +
                ";\n  directory \"" + dir.path() +
                "\";\n  negotiate-file \"negotiate\";\n  pre-fork 1;\n  user \"" +
                socks4_detail::UserName() +
                "\";\n  flags { v4-only; };\n};\n"
                "route {\n  { default 127.0.0.1 };\n};\n"
                "method-list {\n  { number 254; name \"v4\"; internal; flags 0; };\n};\n"
                "client-method {\n  { src { 127/8; }; method { \"v4\"; }; };\n};\n"
                "client {\n  permit { src { 127/8; }; };\n};\n");
  // It returns once it has forked its listener; what it said by then goes to a file for `why`.
  const CommandResult started =
      dir.Try("/usr/sbin/hpsockd -c " + dir.Path("hpsockd.conf") + " </dev/null >hpsockd.log 2>&1");
  if (started.exit_code != 0) {
    why = "hpsockd did not start: " + dir.Read("hpsockd.log");
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (std::string inode; std::chrono::steady_clock::now() < end;) {
    inode = socks4_detail::ListeningInode(port);
    if (!inode.empty() && (daemon_ = socks4_detail::HolderOf(inode)) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why = "hpsockd did not listen on port " + std::to_string(port) + ": " + dir.Read("hpsockd.log");
  return false;
}

}  // namespace vellumark::test
