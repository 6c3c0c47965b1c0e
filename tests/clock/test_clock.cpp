// SPDX-License-Identifier: MIT
// A preload library that sets the realtime clock for the command tests where
// libfaketime cannot: a 32-bit program, whose 64-bit time calls
// (__clock_gettime64) libfaketime does not catch.  DATELINE_TEST_CLOCK says
// what clock_gettime(CLOCK_REALTIME) answers:
//   YYYY-MM-DD hh:mm:ss   that local reading under TZ, as FAKETIME takes it
//   @N                    N seconds since 1970-01-01 00:00:00 UTC
//   fail[:E]              -1 with errno E (default EOVERFLOW)
// Unset, and for every other clock, the C library answers.  Nanoseconds are 0.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

static_assert(sizeof(time_t) == 8, "built with _TIME_BITS=64 on a 32-bit C library");

namespace {

// Parses the unsigned decimal at *text, moving past it; false when none.
bool number(const char** text, int64_t* value) {
  if (**text < '0' || **text > '9') return false;
  *value = 0;
  for (; **text >= '0' && **text <= '9'; ++*text) *value = *value * 10 + (**text - '0');
  return true;
}

// Parses `separator` at *text, moving past it.
bool literal(const char** text, char separator) { return **text == separator ? (++*text, true) : false; }

// The answer DATELINE_TEST_CLOCK gives: 0 with *seconds set, 1 to defer to
// the C library, or -1 with errno set.
int scripted(int64_t* seconds) {
  const char* text = getenv("DATELINE_TEST_CLOCK");
  if (text == nullptr) return 1;
  int64_t value = 0;
  if (text[0] == 'f') {  // fail[:E]
    errno = EOVERFLOW;
    const char* code = text + 4;
    if (literal(&code, ':') && number(&code, &value)) errno = static_cast<int>(value);
    return -1;
  }
  if (literal(&text, '@')) {
    if (!number(&text, &value)) return 1;
    *seconds = value;
    return 0;
  }
  int64_t year, month, day, hour, minute, second;
  if (!(number(&text, &year) && literal(&text, '-') && number(&text, &month) && literal(&text, '-') &&
        number(&text, &day) && literal(&text, ' ') && number(&text, &hour) && literal(&text, ':') &&
        number(&text, &minute) && literal(&text, ':') && number(&text, &second)))
    return 1;
  struct tm t {};
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_mon = static_cast<int>(month - 1);
  t.tm_mday = static_cast<int>(day);
  t.tm_hour = static_cast<int>(hour);
  t.tm_min = static_cast<int>(minute);
  t.tm_sec = static_cast<int>(second);
  t.tm_isdst = -1;  // as the zone has it on that day
  *seconds = mktime(&t);
  return 0;
}

using clock_call = int (*)(clockid_t, struct timespec*);

}  // namespace

// The C library's clock_gettime; with _TIME_BITS=64 on a 32-bit C library its
// header names this __clock_gettime64, which is the symbol a 32-bit program
// built that way calls.
extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  int64_t seconds = 0;
  const int answer = clock == CLOCK_REALTIME ? scripted(&seconds) : 1;
  if (answer == 0) {
    now->tv_sec = seconds;
    now->tv_nsec = 0;
  }
  if (answer != 1) return answer;
#if UINTPTR_MAX == 0xFFFFFFFFu
  static const auto real = reinterpret_cast<clock_call>(dlsym(RTLD_NEXT, "__clock_gettime64"));
#else
  static const auto real = reinterpret_cast<clock_call>(dlsym(RTLD_NEXT, "clock_gettime"));
#endif
  return real(clock, now);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit time_t clock_gettime of a 32-bit program built without
// _TIME_BITS=64, which fails past 2038-01-19 03:14:07 UTC as its C library does.
struct timespec32 {
  int32_t tv_sec;
  int32_t tv_nsec;
};
extern "C" int clock_gettime32(clockid_t clock, timespec32* now) __asm__("clock_gettime");
extern "C" int clock_gettime32(clockid_t clock, timespec32* now) {
  struct timespec wide {};
  if (clock_gettime(clock, &wide) != 0) return -1;
  if (wide.tv_sec != static_cast<int32_t>(wide.tv_sec)) {
    errno = EOVERFLOW;
    return -1;
  }
  now->tv_sec = static_cast<int32_t>(wide.tv_sec);
  now->tv_nsec = static_cast<int32_t>(wide.tv_nsec);
  return 0;
}
#endif
