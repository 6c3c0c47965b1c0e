// SPDX-License-Identifier: MIT
// What the back ends say on standard error, written once: the refusal of a
// clock reading the line cannot show, and the write error with its reason in
// the host C library's words.  Freestanding: no C library, no heap.
#ifndef CALTIME_MESSAGES_H
#define CALTIME_MESSAGES_H

#include <stddef.h>
#include <stdint.h>

namespace caltime::platform {

// A local clock reading in full, as a back end's clock gives it.
struct reading {
  int32_t year;    // full year; the host's and Windows' clocks reach far past 1980-2099
  int32_t month;   // 1 to 12
  int32_t day;     // 1 to 31
  int32_t hour;    // 0 to 23
  int32_t minute;  // 0 to 59
  int32_t second;  // 0 to 60
};

// Room for either message with its line end and a zero byte.
constexpr size_t message_bytes = 112;

// True when reading r lies on a day the date line shows right: from
// 1970-01-01 (the count begins there) to 2100-02-28 (from 2100-03-01 on the
// every-fourth-year calendar, with its 2100-02-29, names the wrong weekday).
bool showable(const reading& r);

// Writes "dateline: clock reads YYYY-MM-DD hh:mm:ss, outside 1970-01-01 to
// 2100-02-28", then line_end and a zero byte, to buf (message_bytes).
// Returns the length without the zero byte.
size_t clock_refusal(const reading& r, const char* line_end, char* buf);

// Writes "dateline: cannot read the clock: " and reason (the C library's
// words, cut short to fit), then line_end and a zero byte, to buf
// (message_bytes).  Returns the length without the zero byte.
size_t clock_failure(const char* reason, const char* line_end, char* buf);

// The host C library's words for the write failures every back end meets;
// the DOS and Windows back ends map their own codes onto them.
inline constexpr char words_bad_descriptor[] = "Bad file descriptor";
inline constexpr char words_no_space[] = "No space left on device";
inline constexpr char words_permission_denied[] = "Permission denied";
inline constexpr char words_io_error[] = "Input/output error";

// Writes "dateline: write error: ", the reason, then " " and `code` in
// decimal when `code` is not 0, then line_end and a zero byte, to buf
// (message_bytes; a longer reason is cut).  Returns the length without the
// zero byte.
size_t write_error(const char* reason, uint32_t code, const char* line_end, char* buf);

}  // namespace caltime::platform

#endif
