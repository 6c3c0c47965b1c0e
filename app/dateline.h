// SPDX-License-Identifier: MIT
// The date line: "Wed Jul 04 09:08:07 1990\n", the command's one output.
#ifndef CALTIME_DATELINE_H
#define CALTIME_DATELINE_H

#include "caltime/calendar.h"

namespace dateline {

// Characters in the line before the line feed: day, month, day of month, time, year.
constexpr int line_chars = 24;
// Size of the text buffer: the line, its line feed and a terminating zero byte.
constexpr int text_bytes = line_chars + 2;

// Formats *t as the date line into buf, which holds text_bytes, and returns
// buf.  Writes exactly text_bytes and never indexes a name table out of
// range: a field that does not fit its columns shows as question marks there.
char* asctime_r(const caltime::tm* t, char* buf);

// asctime_r into the shared 26-byte text; every call overwrites it.
char* asctime(const caltime::tm* t);

// The date line for count *t in local time: asctime(localtime(t)).
char* ctime(const caltime::time_t* t);

// The date line for count *t under zone *z, into buf (text_bytes); returns
// buf.  Writes nothing shared: safe from threads.
char* ctime_rz(const caltime::zone* z, const caltime::time_t* t, char* buf);

// The date line for count *t under TZ, read afresh, into buf (text_bytes);
// returns buf.  Writes nothing shared.
char* ctime_r(const caltime::time_t* t, char* buf);

// The whole command: reads the clock, writes the line to standard output and
// returns the exit status, 0 when every byte was written and 1 when not.
int run();

}  // namespace dateline

#endif
