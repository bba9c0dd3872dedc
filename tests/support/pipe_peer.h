#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vellumark::test {

/// A program that answers one line with one line, on its standard input and output, for a test
/// that holds a conversation with it. It is stopped by its process id when the object goes.
class PipePeer {
 public:
  /// Runs `argv` with `environment` ("NAME=value") added to the test's own.
  PipePeer(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;
  ~PipePeer();

  /// Sends the line and gives the answer without its line end; "" when the program said nothing
  /// within half a minute or ended.
  std::string Ask(const std::string& line);

 private:
  int pid_ = -1;
  FILE* in_ = nullptr;
  int out_ = -1;
  std::string pending_;
};

}  // namespace vellumark::test
