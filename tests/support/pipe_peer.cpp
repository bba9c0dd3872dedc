/*
 * Runs a child program over two pipes and trades single lines with it. The constructor forks and
 * keeps the parent's ends, Ask writes a line and gathers bytes in pending_ until a line end shows
 * up, and the destructor closes both ends, signals the child's group and reaps the child.
 */
#include "support/pipe_peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vellumark::test {

PipePeer::PipePeer(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers that fork
    // copied.
    _exit(127);
  }
  close(to_child[0]);
  // While the parent held this write end, read would never report the end of the child's output.
  close(from_child[1]);
  in_ = fdopen(to_child[1], "w");
  out_ = from_child[0];
}

PipePeer::~PipePeer() {
  if (in_) fclose(in_);
  if (out_ >= 0) close(out_);
  kill(-pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string PipePeer::Ask(const std::string& line) {
  fprintf(in_, "%s\n", line.c_str());
  fflush(in_);
  // The first answer waits for the program's start too, which a loaded machine may take seconds
  // over.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pending_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    // The time left is worked out anew each round, so 30 seconds bound the whole answer, not each
    // read.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(got));
  }
  const size_t eol = pending_.find('\n');
  std::string answer = pending_.substr(0, eol);
  // Bytes after the line end wait for the next call: "ab\ncd" answers "ab" and keeps "cd".
  pending_.erase(0, eol + 1);
  return answer;
}

}  // namespace vellumark::test
