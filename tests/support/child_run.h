#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace vellumark::test {

/// What a child process that ran some work answered, and what it cost: its peak resident memory
/// in MB and its processor time. Each figure is the child's alone, unmixed with the test's.
struct ChildRun {
  int code = -1;
  long peak_mb = 0;
  double cpu_seconds = 0;
};

/// Runs `work` in a child process; the child's exit code is the work's answer.
inline ChildRun InChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_mb = usage.ru_maxrss / 1024;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

}  // namespace vellumark::test
