#pragma once

#include <string>
#include <vector>

namespace vellumark::test {

/// A server program started for a test on 127.0.0.1, stopped by its process id when the object
/// goes. The program must print the port it listens on as the first line of its standard output,
/// or be given a port chosen here (`FreePort`) and be waited for until it accepts.
class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess();

  /// Runs `argv` in `folder` and reads the port from its first line. False with `why` when the
  /// program is missing or says nothing within five seconds.
  bool StartPrintingPort(const std::vector<std::string>& argv, const std::string& folder,
                         std::string& why);
  /// Runs `argv` in `folder` and waits until `port` accepts connections.
  bool StartOnPort(const std::vector<std::string>& argv, const std::string& folder, int port,
                   std::string& why);
  void Stop();

  int port() const { return port_; }
  int pid() const { return pid_; }

 private:
  bool Spawn(const std::vector<std::string>& argv, const std::string& folder, bool pipe_output,
             std::string& why);

  int pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

/// A port that nothing listens on just now.
int FreePort();
/// Whether a program is on the PATH.
bool HaveProgram(const std::string& name);
/// In CI a missing peer fails the test; elsewhere it skips it. Use as the body of an if.
#define PEER_MISSING(why)                                            \
  if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") \
    FAIL() << why;                                                   \
  else                                                               \
    GTEST_SKIP() << why

}  // namespace vellumark::test
