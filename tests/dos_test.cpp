// SPDX-License-Identifier: MIT
// DATELINE.COM in DOSBox.  One DOSBox run holds every case: the tests' own
// SETCLOCK.COM sets the DOS clock, `set` puts TZ, LAUNCH.COM runs the
// program with standard output closed or reopened and standard error in a
// file, and each line, message and errorlevel lands in a file on a mounted
// folder.  The emulated clock runs on from the set time, so a line may read
// one second late.
#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cases.h"
#include "param_name.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

// The conventional memory DOSBox 0.74 leaves free with dosbox.conf, as its
// MEM command says.
constexpr long dosbox_free_kb = 632;

// The bytes a .COM of ours needs from offset 0 of its segment (with TZ
// unset): __stack_paragraphs, from the symbols of its link as nm lists
// them ("00000244 A __stack_paragraphs"), DATELINE.COM's by default.
long need_bytes(const std::string& syms = DATELINE_COM ".386.syms") {
  std::ifstream listed(syms);
  std::string value, type, name;
  while (listed >> value >> type >> name)
    if (name == "__stack_paragraphs") return 16 * std::stol(value, nullptr, 16);
  ADD_FAILURE() << syms << " has no __stack_paragraphs";
  return 0;
}

constexpr size_t case_count = sizeof line_cases / sizeof line_cases[0];

// Writes that DOS refuses, each through LAUNCH.COM (mode, then a file for
// mode r and w), and what DATELINE.COM says on standard error.  The first
// case is the launcher's own check: an inherited standard output that works.
struct FailCase {
  const char* name;    // names the files: O<name>.TXT, E<name>.TXT, R<name>.TXT
  const char* launch;  // LAUNCH.COM's mode; the error file follows it
  const char* file;    // then the file for mode r or w, or LAUNCH's own redirection
  const char* message;
};

const FailCase fail_cases[] = {
    {"OK", "-", "> OOK.TXT", ""},
    {"CLOSED", "c", "", "dateline: write error: Bad file descriptor\r\n"},
    {"RDONLY", "r", "RDONLY.TXT", "dateline: write error: Permission denied\r\n"},
    {"AUX", "w", "AUX", "dateline: write error: Input/output error\r\n"},
    // An append to the floppy image whose last cluster has 10 bytes free.
    {"FULL", "-", ">> A:\\FULL.TXT", "dateline: write error: No space left on device\r\n"},
};

// The floppy: a 360 KB FAT12 image with one file that fills every cluster
// but for the last 10 bytes of its own last one.
void make_nearly_full_floppy(const fs::path& image) {
  const std::string img = "'" + image.string() + "'";
  const Result r = run_shell("mformat -C -f 360 -i " + img + " :: && free=$(mdir -i " + img +
                             " :: | grep 'bytes free' | tr -dc 0-9) && head -c $((free - 10)) /dev/zero >fill && "
                             "mcopy -i " + img + " fill ::FULL.TXT && mdir -i " + img + " :: | grep 'bytes free'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(r.out.find(" 0 bytes free"), std::string::npos) << r.out;
}

// TZ last in an environment block that it fills to within a few bytes: each
// filler goes in when it fits, then TZ takes the place of the first filler,
// at its very size.  GMT0 has no daylight time, unlike the built-in zone, so
// the April changeover hour shows which zone was read.
std::string fill_environment_then_tz() {
  std::string bat;
  for (int i = 10; i < 22; ++i) bat += "set F" + std::to_string(i) + "=" + std::string(100, 'x') + "\r\n";
  for (int n : {50, 25, 12, 6, 3, 1}) bat += "set G" + std::to_string(n) + "=" + std::string(static_cast<size_t>(n), 'x') + "\r\n";
  return bat + "set F10=\r\nset TZ=GMT0" + std::string(97, ':') + "\r\n";
}

// A batch ladder that writes the errorlevel (0 to 3, else 9) to file rc.
std::string errorlevel_to(const std::string& rc, const std::string& tag) {
  std::string s;
  for (int level : {4, 3, 2, 1}) s += "if errorlevel " + std::to_string(level) + " goto " + tag + std::to_string(level) + "\r\n";
  s += "echo 0>" + rc + "\r\ngoto " + tag + "e\r\n";
  for (int level : {4, 3, 2, 1})
    s += ":" + tag + std::to_string(level) + "\r\necho " + (level == 4 ? "9" : std::to_string(level)) + ">" + rc +
         "\r\ngoto " + tag + "e\r\n";
  return s + ":" + tag + "e\r\n";
}

// The readings' date and time as SETCLOCK arguments.
std::string setclock_args(const char* reading) {
  std::string s(reading);
  for (char& c : s)
    if (c == '-' || c == ':') c = ' ';
  return s;
}

// The reading one second later, across minutes, days and years.
std::string second_later(const char* reading) {
  struct tm t {};
  strptime(reading, "%Y-%m-%d %H:%M:%S", &t);
  const time_t next = timegm(&t) + 1;
  gmtime_r(&next, &t);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  return text;
}

class Dos : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("dateline-dos-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::copy_file(DATELINE_COM, dir_ / "DATELINE.COM", fs::copy_options::overwrite_existing);
    fs::copy_file(SETCLOCK_COM, dir_ / "SETCLOCK.COM", fs::copy_options::overwrite_existing);
    fs::copy_file(LAUNCH_COM, dir_ / "LAUNCH.COM", fs::copy_options::overwrite_existing);
    std::ofstream(dir_ / "RDONLY.TXT") << "a file opened read-only\n";
    make_nearly_full_floppy(dir_ / "FLOPPY.IMG");
    std::string bat = "@echo off\r\n";
    for (size_t i = 0; i < case_count; ++i) {
      const std::string n = std::to_string(i);
      bat += "SETCLOCK " + setclock_args(line_cases[i].reading) + "\r\n";
      bat += "set TZ=" + line_cases[i].tz + "\r\n";
      bat += std::string("DATELINE.COM ") + line_cases[i].args + " > O" + n + ".TXT\r\n" + errorlevel_to("R" + n + ".TXT", "c" + n + "_");
    }
    // Too little memory left for code, data and stack: the start-up refuses
    // before main.  LOADFIX takes its memory first, as a command of its own:
    // of the 632 KB DOSBox leaves free, all but about 1 KB less than the
    // program needs (still more than its file takes, which DOS must load).
    const std::string small = std::to_string(dosbox_free_kb - need_bytes() / 1024 + 1);
    bat += "set TZ=\r\nLOADFIX -" + small + "\r\nDATELINE.COM > OSMALL.TXT\r\n" + errorlevel_to("RSMALL.TXT", "s_");
    // The same through the launcher, standard error in a file: with the
    // launcher's own memory left too, and a KB more taken, as the free
    // memory is some way past the 632 KB counted (the 1 KB short that is
    // enough above can be all but used up here by that and the rounding of
    // the two needs; the file still fits in what is left).
    const std::string small2 = std::to_string(dosbox_free_kb - (need_bytes() + need_bytes(LAUNCH_COM ".syms")) / 1024 + 2);
    bat += "LOADFIX -F\r\nLOADFIX -" + small2 + "\r\n";
    bat += "LAUNCH - ESMALL.TXT > OSMALL2.TXT\r\n" + errorlevel_to("RSMALL2.TXT", "t_");
    bat += "LOADFIX -F\r\nLOADFIX -560\r\nDATELINE.COM > OFIT.TXT\r\n" + errorlevel_to("RFIT.TXT", "f_");
    bat += "LOADFIX -F\r\n";
    bat += "SETCLOCK 1990 7 4 9 8 7\r\nset TZ=GMT0\r\nimgmount a " + (dir_ / "FLOPPY.IMG").string() + " -t floppy\r\n";
    for (const FailCase& c : fail_cases) {
      const std::string n = c.name;
      bat += std::string("LAUNCH ") + c.launch + " E" + n + ".TXT " + c.file + "\r\n" +
             errorlevel_to("R" + n + ".TXT", "l" + n + "_");
    }
    // Appends add line after line; NUL takes the line.
    bat += "DATELINE.COM >> APPEND.TXT\r\nDATELINE.COM >> APPEND.TXT\r\nDATELINE.COM >> APPEND.TXT\r\n";
    bat += "DATELINE.COM > NUL\r\n" + errorlevel_to("RNUL.TXT", "n_");
    bat += "SETCLOCK 1987 4 5 2 30 30\r\n" + fill_environment_then_tz() + "set > ENV.TXT\r\n";
    bat += "DATELINE.COM > OENV.TXT\r\n" + errorlevel_to("RENV.TXT", "v_");
    bat += "exit\r\n";
    std::ofstream(dir_ / "RUN.BAT", std::ios::binary) << bat;
    dosbox_ = run_shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TZ=UTC0 timeout 120 dosbox -conf '" +
                        std::string(DOSBOX_CONF) + "' -c 'mount c \"" + dir_.string() + "\"' -c 'c:' -c 'RUN.BAT'");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const std::string& name) { return slurp((dir_ / name).string()); }

  static fs::path dir_;
  static Result dosbox_;
};

fs::path Dos::dir_;
Result Dos::dosbox_;

class DosLine : public Dos, public testing::WithParamInterface<size_t> {};

TEST_P(DosLine, SameBytesAsTheHostCommand) {
  ASSERT_EQ(dosbox_.status, 0) << dosbox_.out << dosbox_.err;
  const LineCase& c = line_cases[GetParam()];
  const std::string n = std::to_string(GetParam());
  const std::string host = at(c.reading, c.tz);
  EXPECT_EQ(host, c.line);
  const std::string dos = file("O" + n + ".TXT");
  EXPECT_EQ(dos.size(), 26u);
  if (dos != host) {
    EXPECT_EQ(dos, at(second_later(c.reading).c_str(), c.tz)) << "nor " << host;
  }
  EXPECT_EQ(file("R" + n + ".TXT"), "0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Readings, DosLine, testing::Range<size_t>(0, case_count), [](const auto& info) {
  const LineCase& c = line_cases[info.param];
  return param_name(info.index, (std::string(c.reading) + " " + c.tz.substr(0, 12)).c_str());
});

TEST_F(Dos, TooLittleMemoryEndsBeforeMainWithStatus3) {
  ASSERT_EQ(dosbox_.status, 0);
  EXPECT_EQ(file("RSMALL.TXT"), "3\r\n");
  EXPECT_EQ(file("OSMALL.TXT"), "");
  EXPECT_EQ(file("RSMALL2.TXT"), "3\r\n");
  EXPECT_EQ(file("OSMALL2.TXT"), "");
  EXPECT_EQ(file("ESMALL.TXT"), "Abnormal program termination\r\n");
  // With somewhat more memory the program runs as usual.
  EXPECT_EQ(file("RFIT.TXT"), "0\r\n");
  EXPECT_EQ(file("OFIT.TXT").size(), 26u);
}

TEST_F(Dos, FailedWritesSayWhyWithErrorlevel1) {
  ASSERT_EQ(dosbox_.status, 0);
  for (const FailCase& c : fail_cases) {
    const std::string n = c.name;
    const std::string message = file("E" + n + ".TXT");
    std::cout << n << ": errorlevel " << file("R" + n + ".TXT").substr(0, 1) << ", standard error \""
              << message.substr(0, message.find('\r')) << "\"\n";
    EXPECT_EQ(message, c.message) << n;
    EXPECT_EQ(file("R" + n + ".TXT"), *c.message ? "1\r\n" : "0\r\n") << n;
  }
  EXPECT_EQ(file("OOK.TXT").size(), 26u);
  EXPECT_EQ(file("RDONLY.TXT"), "a file opened read-only\n");
}

TEST_F(Dos, AppendsNulAndTzLastInAFullEnvironment) {
  ASSERT_EQ(dosbox_.status, 0);
  const std::string appended = file("APPEND.TXT");
  ASSERT_EQ(appended.size(), 78u);
  for (size_t at = 0; at < 78; at += 26) EXPECT_EQ(appended.substr(at + 19, 7), " 1990\r\n") << appended;
  EXPECT_EQ(file("RNUL.TXT"), "0\r\n");

  // The environment as DOS listed it: TZ last, in a block so full that even
  // the smallest filler (G1=x) found no room before TZ went in.
  const std::string env = file("ENV.TXT");
  const std::string tz = "TZ=GMT0" + std::string(97, ':') + "\r\n";
  ASSERT_GE(env.size(), tz.size());
  EXPECT_EQ(env.substr(env.size() - tz.size()), tz) << env;
  EXPECT_EQ(env.find("G1=x"), std::string::npos) << env;
  const std::string line = file("OENV.TXT");
  EXPECT_TRUE(line == "Sun Apr 05 02:30:30 1987\r\n" || line == "Sun Apr 05 02:30:31 1987\r\n") << line;
  EXPECT_EQ(file("RENV.TXT"), "0\r\n");
}

TEST(DosProgram, SizeOfDatelineCom) {
  const auto size = fs::file_size(DATELINE_COM);
  std::cout << "DATELINE.COM: " << size << " bytes\n";
  RecordProperty("bytes", static_cast<int>(size));
  // The start-up, the data, the run-time and the 8086 translation: within
  // the reference build's budget (13 sectors of 512 bytes), or for another
  // compiler within what one segment holds beside the prefix and the stack.
  EXPECT_LE(size, static_cast<uintmax_t>(DATELINE_DOS_BUDGET_BYTES));
}

}  // namespace
