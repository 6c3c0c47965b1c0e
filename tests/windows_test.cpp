// SPDX-License-Identifier: MIT
// dateline.exe under Wine, in the build folder's own prefix (set up by the
// wine_prefix fixture).  libfaketime, preloaded into the Wine process, sets
// the clock that GetLocalTime reads.  Output goes to files, never a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cases.h"
#include "param_name.h"
#include "shell.h"
#include "wine.h"

namespace {

// The program under Wine, with the rest of a shell command line after it.
std::string wine_run(const std::string& rest = "") { return "wine '" DATELINE_EXE "' " + rest; }

// The program run from cmd after `set TZ=...`, as a Windows user sets it,
// with the rest of a shell command line after it.  TZ reaches the program
// alone: the host side runs under UTC0, so libfaketime and Wine, which read
// a TZ text each in its own way, agree that the clock shows the reading.
std::string wine_cmd_run(const std::string& tz, const std::string& args) {
  std::string exe = "Z:" DATELINE_EXE;
  for (char& c : exe)
    if (c == '/') c = '\\';
  return "wine cmd /c 'set TZ=" + tz + "&& " + exe + " " + args + "'";
}

class WindowsLine : public testing::TestWithParam<LineCase> {};

TEST_P(WindowsLine, SameBytesAsEveryOtherBuild) {
  const LineCase& c = GetParam();
  const Result r = run_shell(wine_env() + "export TZ=UTC0; " + frozen_at(c.reading) + wine_cmd_run(c.tz, c.args));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.line);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Readings, WindowsLine, testing::ValuesIn(line_cases), [](const auto& info) {
  return param_name(info.index, (std::string(info.param.reading) + " " + info.param.tz.substr(0, 24)).c_str());
});

TEST(Windows, ReadingsOutsideTheShowableDaysAreRefused) {
  for (const EdgeCase& c : edge_cases) {
    const Result r = run_shell(wine_env() + tz_words(c.tz) + frozen_at(c.reading) + wine_run());
    EXPECT_EDGE_RESULT(c, r.status, r.out, r.err, "\r\n");
  }
}

TEST(Windows, LowerCaseTzIsNotTz) {
  // GetEnvironmentVariableA would find "tz"; the exact lookup does not, so
  // the built-in zone applies and the April changeover hour shows earlier.
  const Result r = run_shell(wine_env() + "unset TZ; export tz=GMT0; " + frozen_at("1987-04-05 02:30:00") + wine_run());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Sun Apr 05 01:30:00 1987\r\n");
}

class WindowsWriteErrors : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WindowsWriteErrors, SayWhyWithStatus1) {
  const WriteErrorCase& c = GetParam();
  const Result r = run_shell(wine_env() + wine_run(c.redirect));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("dateline: write error: ") + c.reason + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsWriteErrors, testing::ValuesIn(write_error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Windows, ClosedPipeEndsQuietlyWithStatus1) {
  setenv("WINEPREFIX", WINEPREFIX_DIR, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  unsetenv("DISPLAY");
  for (bool ignore : {false, true}) {
    const auto [status, err] = into_closed_pipe({"wine", DATELINE_EXE}, ignore);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << " ignored " << ignore;
    EXPECT_EQ(err, "") << "ignored " << ignore;
  }
}

TEST(Windows, ImportsKernel32AloneAndFitsIn8K) {
  const Result r = run_shell("'" MINGW_OBJDUMP "' -p '" DATELINE_EXE "' | sed -n 's/^[[:space:]]*DLL Name: //p'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "KERNEL32.dll\n");
  const auto size = std::filesystem::file_size(DATELINE_EXE);
  std::cout << "dateline.exe: " << size << " bytes, imports " << r.out;
  RecordProperty("bytes", static_cast<int>(size));
  EXPECT_LE(size, 8192u);
}

}  // namespace
