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
  /// program is missing or says nothing within half a minute, which a cold start on a loaded
  /// machine needs; the other ways to start wait as long.
  bool StartPrintingPort(const std::vector<std::string>& argv, const std::string& folder,
                         std::string& why);
  /// Runs `argv` in `folder` and waits until its output (standard or error) holds `marker`; for
  /// a server that must not be probed, such as an iterative one that a probe would stall.
  bool StartAwaiting(const std::vector<std::string>& argv, const std::string& folder, int port,
                     const std::string& marker, std::string& why);
  /// Runs `argv` in `folder` and waits until `port` accepts connections.
  bool StartOnPort(const std::vector<std::string>& argv, const std::string& folder, int port,
                   std::string& why);
  void Stop();

  int port() const { return port_; }
  int pid() const { return pid_; }

 private:
  bool Spawn(const std::vector<std::string>& argv, const std::string& folder, bool pipe_output,
             std::string& why, bool pipe_errors = false);
  /// Reads the output until `done` says the text so far is enough, at most half a minute.
  std::string ReadUntil(bool (*done)(const std::string& text, const std::string& marker),
                        const std::string& marker);

  int pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

/// A TCP socket listening on 127.0.0.1 on a port that the kernel chooses, for a test that serves a
/// peer program; closed when the object goes.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 1);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  /// The port; 0 when no socket could listen.
  int port() const { return port_; }
  int fd() const { return fd_; }
  /// The first connection that comes within `timeout_ms`, after which nothing listens; -1 when
  /// none came. The default is long enough for a peer program's cold start on a loaded machine.
  int AcceptOne(int timeout_ms = 30000);

 private:
  int fd_ = -1;
  int port_ = 0;
};

/// A port that nothing listens on just now.
int FreePort();
/// A TCP connection to 127.0.0.1:`port`, tried for up to half a minute while the peer comes up;
/// -1 when it never listens.
int ConnectLoopback(int port);
/// One request to 127.0.0.1:`port` on a connection of its own; the whole answer, which ends when
/// the server closes or after five seconds of silence.
std::string Exchange(int port, const std::string& request);
/// A shell command that runs `peer` (a command line of openssl or another scripted peer, without
/// single quotes) with the output of `script` (a shell list) as its input, where the script starts
/// only once the peer's output holds `marker`: a line that our side sends once its handshake is
/// done, or what the peer prints then. A loaded machine may take seconds to start the peer and
/// finish a handshake, and a script that ran on a fixed clock would type into a connection not yet
/// made, or end its input, and so the peer, before the handshake. The peer's output is still its
/// standard output, and also in the file "peer-output" of the folder it runs in.
std::string FedOnceSeen(const std::string& peer, const std::string& marker,
                        const std::string& script);
/// A step of such a script that waits until `count` lines of the peer's output hold `marker`, so
/// that the script types its next line once the peer has acted on the one before, which a loaded
/// machine may otherwise let the peer read in one go with it.
std::string UntilSeen(const std::string& marker, int count = 1);
/// Whether a program is on the PATH.
bool HaveProgram(const std::string& name);
/// Whether the tests run in CI, where a missing peer is a failure.
bool InCi();

/// Fails the test in CI and skips it elsewhere, saying why.
#define PEER_MISSING(why)            \
  {                                  \
    if (::vellumark::test::InCi()) { \
      FAIL() << (why);               \
    } else {                         \
      GTEST_SKIP() << (why);         \
    }                                \
  }

}  // namespace vellumark::test
