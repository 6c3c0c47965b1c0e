// SPDX-License-Identifier: MIT
// Host back end: the C library's clock, environment and write(2).
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/messages.h"

// Built with _TIME_BITS=64 on a 32-bit C library (see CMakeLists.txt).
static_assert(sizeof(time_t) == 8, "the host back end needs a 64-bit time_t");

namespace caltime::platform {
namespace {

constexpr long nanoseconds_per_hundredth = 10000000;  // 10^9 / 100
constexpr int tm_year_base = 1900;                    // struct tm counts years from 1900

// Writes n bytes of text to file descriptor fd, ignoring the outcome.
void write_quietly(int fd, const char* text, size_t n) {
  while (n != 0) {
    ssize_t done = ::write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    n -= static_cast<size_t>(done);
  }
}

// Ends the process with status 1, before anything reaches standard output,
// when the local reading `t` lies outside the days the line shows right;
// says so on standard error.  Returns when the reading is showable.
void refuse_unshowable(const struct tm& t) {
  const reading r{t.tm_year + tm_year_base, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  if (showable(r)) return;
  char message[message_bytes];
  write_quietly(STDERR_FILENO, message, clock_refusal(r, "\n", message));
  ::exit(1);
}

// Ends the process with status 1, before anything reaches standard output,
// when the clock cannot be read or broken down: says so on standard error
// with the C library's reason for `error` (an errno value).
[[noreturn]] void refuse_unreadable(int error) {
  char message[message_bytes];
  write_quietly(STDERR_FILENO, message, clock_failure(strerror(error), "\n", message));
  ::exit(1);
}

// The host's local time of the current instant, as its C library sees it
// (TZ included), with the sub-second part in hundredths.  A clock that cannot
// be read (refuse_unreadable) or a reading the line cannot show
// (refuse_unshowable) ends the process.  time_t is 64 bits on every build
// (_TIME_BITS=64 on a 32-bit C library), so the clock reads right past 2038.
struct tm local_now(uint8_t* hundredths) {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) refuse_unreadable(errno);
  struct tm fields {};
  time_t seconds = now.tv_sec;
  errno = 0;
  if (localtime_r(&seconds, &fields) == nullptr) refuse_unreadable(errno != 0 ? errno : EOVERFLOW);
  refuse_unshowable(fields);
  if (hundredths != nullptr) *hundredths = static_cast<uint8_t>(now.tv_nsec / nanoseconds_per_hundredth);
  return fields;
}

}  // namespace

void read_date(int16_t* year, uint8_t* month, uint8_t* day) {
  struct tm now = local_now(nullptr);
  *year = static_cast<int16_t>(now.tm_year + tm_year_base);
  *month = static_cast<uint8_t>(now.tm_mon + 1);
  *day = static_cast<uint8_t>(now.tm_mday);
}

void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  struct tm now = local_now(hundredths);
  *hour = static_cast<uint8_t>(now.tm_hour);
  *minute = static_cast<uint8_t>(now.tm_min);
  // A leap second (60) is held at 59, the clock's last second of the minute.
  *second = static_cast<uint8_t>(now.tm_sec > 59 ? 59 : now.tm_sec);
}

const char* find_env(const char* name) { return getenv(name); }

// A program that links the library may set TZ between two calls.
bool env_fixed() { return false; }

int write_all(const char* bytes, size_t n) {
  while (n != 0) {
    ssize_t done = ::write(STDOUT_FILENO, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

void report_write_error(int error) {
  if (error == EPIPE) return;
  char message[message_bytes];
  write_quietly(STDERR_FILENO, message, write_error(strerror(error), 0, "\n", message));
}

void exit(uint8_t status) { ::exit(status); }

}  // namespace caltime::platform
