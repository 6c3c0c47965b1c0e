// SPDX-License-Identifier: MIT
// Runs shell scripts for the command tests: the built binaries as a user runs them.
#ifndef TESTS_SHELL_H
#define TESTS_SHELL_H

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  setenv("DATELINE", DATELINE_BINARY, 1);
  std::ofstream(dir + "/script") << "cd '" << dir << "' || exit 99\nexec >out 2>err\n" << script << "\n";
  signal(SIGPIPE, SIG_DFL);
  const int raw = system(("sh '" + dir + "/script'").c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(dir + "/out"), slurp(dir + "/err")};
  std::filesystem::remove_all(dir);
  return r;
}

// The command at a frozen reading under a TZ ("" leaves TZ unset).
inline std::string at(const char* reading, const char* tz, const std::string& args = "") {
  const std::string env = *tz ? std::string("TZ='") + tz + "' " : std::string("unset TZ; ");
  Result r = run_shell(env + "faketime -f '" + reading + "' \"$DATELINE\" " + args);
  EXPECT_EQ(r.status, 0) << reading;
  EXPECT_EQ(r.err, "") << reading;
  return r.out;
}

#endif
