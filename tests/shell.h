// SPDX-License-Identifier: MIT
// Runs shell scripts for the command tests: the built binaries as a user runs them.
#ifndef TESTS_SHELL_H
#define TESTS_SHELL_H

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

struct Result {
  int status;  // exit status, or 128 + signal
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `script` under sh in a fresh folder, with $DATELINE naming the binary
// and SIGPIPE at its default; stdout and stderr are caught in files unless
// the script redirects them itself.
inline Result run_shell(const std::string& script) {
  char dir_template[] = "/tmp/dateline-test-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
#ifdef DATELINE_BINARY
  setenv("DATELINE", DATELINE_BINARY, 1);
#endif
  std::ofstream(dir + "/script") << "cd '" << dir << "' || exit 99\nexec >out 2>err\n" << script << "\n";
  signal(SIGPIPE, SIG_DFL);
  const int raw = system(("sh '" + dir + "/script'").c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(dir + "/out"), slurp(dir + "/err")};
  std::filesystem::remove_all(dir);
  return r;
}

// Environment assignments that freeze the clock at `reading` (YYYY-MM-DD
// hh:mm:ss, local time under the command's TZ) for the one command they
// stand before.  libfaketime is preloaded directly: the faketime wrapper's
// per-PID semaphore can be left behind by a killed run and fail a later one.
// Monotonic clocks and stat() stay real, so waits and file times work.
// LIBFAKETIME names libfaketime, or on a 32-bit build, whose 64-bit clock
// calls libfaketime does not catch, and on a cross build, the project's own
// preload library (tests/clock), which reads DATELINE_TEST_CLOCK.
// DATELINE_PRELOAD_ASSIGN is how it is preloaded: LD_PRELOAD=, or under
// qemu-user QEMU_SET_ENV=LD_PRELOAD=, for the emulated program alone.
#ifndef DATELINE_PRELOAD_ASSIGN
#define DATELINE_PRELOAD_ASSIGN "LD_PRELOAD="
#endif
inline std::string frozen_at(const std::string& reading) {
  return DATELINE_PRELOAD_ASSIGN "'" LIBFAKETIME "' FAKETIME='" + reading + "' DATELINE_TEST_CLOCK='" + reading +
         "' FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 ";
}

// Shell words that set TZ for what follows ("" unsets it).
inline std::string tz_words(const std::string& tz) {
  return tz.empty() ? std::string("unset TZ; ") : "export TZ='" + tz + "'; ";
}

// The command at a frozen reading under a TZ ("" leaves TZ unset).
inline std::string at(const char* reading, const std::string& tz, const std::string& args = "") {
  Result r = run_shell(tz_words(tz) + frozen_at(reading) + "\"$DATELINE\" " + args);
  EXPECT_EQ(r.status, 0) << reading;
  EXPECT_EQ(r.err, "") << reading;
  return r.out;
}

// Runs argv with standard output on a pipe whose reader is already gone,
// SIGPIPE at its default or ignored (an ignored signal stays ignored across
// exec); returns the wait status and what reached standard error.
inline std::pair<int, std::string> into_closed_pipe(const std::vector<std::string>& args, bool ignore_sigpipe) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "pipe failed"};
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  signal(SIGPIPE, SIG_DFL);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = -1;
  if (spawned == 0) waitpid(pid, &status, 0);
  return {status, text};
}

#endif
