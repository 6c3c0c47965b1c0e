// SPDX-License-Identifier: MIT
// The back ends' messages on standard error (messages.h).
#include "platform/messages.h"

namespace caltime::platform {
namespace {

// YYYYMMDD of the first and last day the line shows right.
constexpr int64_t first_showable_day = 19700101;
constexpr int64_t last_showable_day = 21000228;

// Appends text to buf at *at, never past the last byte before `end`.
void put_text(char* buf, size_t* at, size_t end, const char* text) {
  for (; *text != 0 && *at < end; ++text) buf[(*at)++] = *text;
}

// Appends value in decimal, at least `width` digits (zero-padded), with a
// minus sign first when it is negative.
void put_number(char* buf, size_t* at, size_t end, int64_t value, int width) {
  char digits[24];
  int n = 0;
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || n < width);
  if (value < 0 && *at < end) buf[(*at)++] = '-';
  while (n > 0 && *at < end) buf[(*at)++] = digits[--n];
}

}  // namespace

bool showable(const reading& r) {
  const int64_t day = int64_t{r.year} * 10000 + int64_t{r.month} * 100 + r.day;
  return day >= first_showable_day && day <= last_showable_day;
}

size_t clock_refusal(const reading& r, const char* line_end, char* buf) {
  size_t at = 0;
  const size_t end = message_bytes - 1;
  put_text(buf, &at, end, "dateline: clock reads ");
  put_number(buf, &at, end, r.year, 4);
  put_text(buf, &at, end, "-");
  put_number(buf, &at, end, r.month, 2);
  put_text(buf, &at, end, "-");
  put_number(buf, &at, end, r.day, 2);
  put_text(buf, &at, end, " ");
  put_number(buf, &at, end, r.hour, 2);
  put_text(buf, &at, end, ":");
  put_number(buf, &at, end, r.minute, 2);
  put_text(buf, &at, end, ":");
  put_number(buf, &at, end, r.second, 2);
  put_text(buf, &at, end, ", outside 1970-01-01 to 2100-02-28");
  put_text(buf, &at, end, line_end);
  buf[at] = 0;
  return at;
}

size_t clock_failure(const char* reason, const char* line_end, char* buf) {
  size_t at = 0;
  const size_t end = message_bytes - 1;
  const size_t room_for_end = 4;  // the line end always fits
  put_text(buf, &at, end - room_for_end, "dateline: cannot read the clock: ");
  put_text(buf, &at, end - room_for_end, reason);
  put_text(buf, &at, end, line_end);
  buf[at] = 0;
  return at;
}

size_t write_error(const char* reason, uint32_t code, const char* line_end, char* buf) {
  size_t at = 0;
  const size_t end = message_bytes - 1;
  const size_t room_for_end = 4;  // the line end always fits
  put_text(buf, &at, end - room_for_end, "dateline: write error: ");
  put_text(buf, &at, end - room_for_end, reason);
  if (code != 0) {
    put_text(buf, &at, end - room_for_end, " ");
    put_number(buf, &at, end - room_for_end, code, 1);
  }
  put_text(buf, &at, end, line_end);
  buf[at] = 0;
  return at;
}

}  // namespace caltime::platform
