// SPDX-License-Identifier: MIT
// The four host facilities the command needs: clock, environment, standard
// output and exit, as caltime/ and app/ call them.  One interface; the back
// end (host C library, MS-DOS or Windows) is chosen at link time, and tests
// link a fake in its place.  What a back end must define is in backend.h.
#ifndef CALTIME_PLATFORM_H
#define CALTIME_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

namespace caltime::platform {

// The local date of the system clock: full year, month 1 to 12, day 1 to 31.
// The host and Windows back ends end the process instead, with status 1 and
// a message on standard error, when the reading lies outside 1970-01-01 to
// 2100-02-28, the days the date line shows right (the MS-DOS clock holds
// 1980 to 2099 only).
void read_date(int16_t* year, uint8_t* month, uint8_t* day);

// The local time of day of the system clock; on the host and Windows,
// refused outside the same days as read_date.
void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths);

// The value text of the environment variable named exactly `name`
// (case-sensitive), or null when there is none.  Valid until the next call.
const char* find_env(const char* name);

// Whether the environment stays as it is for the whole run: true where
// nothing in the process can change it (the DOS and Windows commands, which
// never set a variable), false where a caller may (a program that links the
// library, the tests).
bool env_fixed();

// Appends n bytes to standard output, a text stream: each line feed goes out
// as a carriage return and a line feed.  Buffered until out_flush.
void out_write(const char* text, size_t n);

// Sends everything buffered.  Returns true when every byte was written; on a
// failure writes "dateline: write error: " and the reason to standard error
// (except for a closed pipe) and returns false.
bool out_flush();

// Ends the process with the given status.
[[noreturn]] void exit(uint8_t status);

}  // namespace caltime::platform

#endif
