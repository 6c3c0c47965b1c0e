// SPDX-License-Identifier: MIT
// Writes a real pipe or terminal seldom gives on demand (short, empty,
// interrupted, refused; on Windows a missing standard handle), through the
// command built with its one write call scripted (write_script.h): on the
// host write(2) (scripted/host_write.cpp), on Windows WriteFile and
// GetStdHandle (scripted/windows_write.cpp, under Wine).  The clock is frozen
// by libfaketime; each case checks the bytes that reach standard output and
// standard error, and the status.  Every run is under a timeout, so a loop
// that never ends shows as status 124.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "param_name.h"
#include "shell.h"
#include "write_script.h"
#ifdef WINEPREFIX_DIR
#include "wine.h"
#endif

namespace {

constexpr char reading[] = "1990-07-04 09:08:07";
const std::string line = "Wed Jul 04 09:08:07 1990\r\n";

struct WriteCase {
  const char* name;
  const char* out_script;  // for standard output ("" writes everything)
  const char* err_script;  // for standard error
  std::string out;         // what reaches standard output
  std::string err;         // what reaches standard error
  int status;
};

// The scripted command at the frozen reading, under a timeout.
Result run_scripted(const WriteCase& c) {
  std::string script = std::string("export TZ=UTC0 ") + write_script::stdout_variable + "='" + c.out_script + "' " +
                       write_script::stderr_variable + "='" + c.err_script + "'; ";
#ifdef WINEPREFIX_DIR
  script = wine_env() + script + frozen_at(reading) + "timeout 60 wine '" DATELINE_SCRIPTED "'";
#else
  // The preload reaches the command alone, not timeout: on a 32-bit build
  // the preloaded clock is a 32-bit library.
  script += "timeout 10 env " + frozen_at(reading) + "'" DATELINE_SCRIPTED "'";
#endif
  return run_shell(script);
}

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class OddWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(OddWrites, EveryByteOrTheReasonAndStatus1) {
  const WriteCase& c = GetParam();
  const Result r = run_scripted(c);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

#ifdef WINEPREFIX_DIR
// System error codes (winerror.h).
const std::string no_space = "dateline: write error: No space left on device\r\n";
const WriteCase cases[] = {
    {"short_writes_resume", "s5,s1,s7", "", line, "", 0},
    {"zero_bytes_is_a_full_disk", "s5,z", "", line.substr(0, 5), no_space, 1},
    {"disk_full", "e112", "", "", no_space, 1},
    {"handle_disk_full", "s25,e39", "", line.substr(0, 25), no_space, 1},
    {"access_denied", "e5", "", "", "dateline: write error: Permission denied\r\n", 1},
    {"invalid_handle", "e6", "", "", "dateline: write error: Bad file descriptor\r\n", 1},
    {"failure_with_no_code", "e0", "", "", "dateline: write error: Bad file descriptor\r\n", 1},
    {"other_code_by_number", "e1234", "", "", "dateline: write error: Windows error 1234\r\n", 1},
    {"broken_pipe_is_silent", "e109", "", "", "", 1},
    {"no_data_is_silent", "e232", "", "", "", 1},
    {"pipe_not_connected_is_silent", "e233", "", "", "", 1},
    {"no_stdout_handle", "invalid", "", "", "dateline: write error: Bad file descriptor\r\n", 1},
    {"null_stdout_handle", "null", "", "", "dateline: write error: Bad file descriptor\r\n", 1},
    {"message_through_short_writes", "e112", "s3,s1,s9", "", no_space, 1},
    {"message_cut_by_zero_bytes", "e112", "s4,z", "", "date", 1},
    {"message_refused", "e112", "e112", "", "", 1},
    {"no_stderr_handle", "e112", "invalid", "", "", 1},
    {"null_stderr_handle", "e112", "null", "", "", 1},
};
#else
// Error numbers of Linux (errno.h): EIO 5, EACCES 13, ENOSPC 28, EPIPE 32.
const std::string no_space = "dateline: write error: No space left on device\n";
const WriteCase cases[] = {
    {"short_writes_resume", "s5,s1,s7", "", line, "", 0},
    {"interrupted_writes_retry", "i,s3,i,i", "", line, "", 0},
    {"zero_bytes_is_an_io_error", "s5,z", "", line.substr(0, 5), "dateline: write error: Input/output error\n", 1},
    {"no_space", "i,e28", "", "", no_space, 1},
    {"after_a_short_write", "s25,e13", "", line.substr(0, 25), "dateline: write error: Permission denied\n", 1},
    {"closed_pipe_is_silent", "e32", "", "", "", 1},
    {"message_through_short_and_interrupted_writes", "e28", "s3,i,s1,s9", "", no_space, 1},
    {"message_cut_by_zero_bytes", "e28", "s4,z", "", "date", 1},
    {"message_refused", "e28", "i,e28", "", "", 1},
};
#endif

INSTANTIATE_TEST_SUITE_P(Scripts, OddWrites, testing::ValuesIn(cases),
                         [](const auto& info) { return param_name(info.index, info.param.name); });

}  // namespace
