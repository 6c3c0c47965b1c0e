// SPDX-License-Identifier: MIT
// The date line and the command that prints it.
#include "app/dateline.h"

#include "platform/platform.h"

namespace dateline {
namespace {

// Three-letter names, indexed by tm_wday (Sunday is 0) and by tm_mon (January is 0).
constexpr char day_names[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char month_names[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int32_t tm_epoch_year = 1900;  // tm_year counts from 1900

// The shared text: "Www Mmm dd hh:mm:ss yyyy\n" and a zero byte.
char text[text_bytes];

// Writes the name at `index` of a table of `count` names to p, or "???" when
// the index is outside the table.  Returns the position after it.
char* put_name(char* p, const char (*names)[4], int32_t count, int32_t index) {
  const char* name = (index >= 0 && index < count) ? names[index] : "???";
  for (int i = 0; i < 3; ++i) *p++ = name[i];
  return p;
}

// Writes value as two zero-padded digits to p, or "??" outside 0 to 99.
// In range the value fits 16 bits, and so does the arithmetic (one 16-bit
// divide on the 8086).
char* put_two(char* p, int16_t value) {
  if (value < 0 || value > 99) {
    *p++ = '?';
    *p++ = '?';
    return p;
  }
  const uint16_t v = static_cast<uint16_t>(value);          // 0 to 99
  *p++ = static_cast<char>('0' + v / 10u);                   // '0' to '9'
  *p++ = static_cast<char>('0' + v % 10u);
  return p;
}

// Writes year right-aligned in four columns, space-padded, or "????" outside
// 0 to 9999: as two pairs of digits (put_two), whose leading zeros but the
// last digit then become spaces.  In range it fits 16 bits, and so does the
// arithmetic.
char* put_year(char* p, int32_t year) {
  if (year < 0 || year > 9999) {
    for (int i = 0; i < 4; ++i) *p++ = '?';
    return p;
  }
  const uint16_t v = static_cast<uint16_t>(year);  // 0 to 9999
  char* const first = p;
  p = put_two(p, static_cast<int16_t>(v / 100u));  // 0 to 99
  p = put_two(p, static_cast<int16_t>(v % 100u));
  for (char* q = first; q < first + 3 && *q == '0'; ++q) *q = ' ';
  return p;
}

}  // namespace

char* asctime_r(const caltime::tm* t, char* buf) {
  char* p = put_name(buf, day_names, 7, t->tm_wday);
  *p++ = ' ';
  p = put_name(p, month_names, 12, t->tm_mon);
  *p++ = ' ';
  p = put_two(p, t->tm_mday);
  *p++ = ' ';
  p = put_two(p, t->tm_hour);
  *p++ = ':';
  p = put_two(p, t->tm_min);
  *p++ = ':';
  p = put_two(p, t->tm_sec);
  *p++ = ' ';
  p = put_year(p, int32_t{t->tm_year} + tm_epoch_year);
  *p++ = '\n';
  *p = 0;
  return buf;
}

char* asctime(const caltime::tm* t) { return asctime_r(t, text); }

char* ctime(const caltime::time_t* t) { return asctime(caltime::localtime(t)); }

char* ctime_rz(const caltime::zone* z, const caltime::time_t* t, char* buf) {
  caltime::tm fields;
  return asctime_r(caltime::localtime_rz(z, t, &fields), buf);
}

char* ctime_r(const caltime::time_t* t, char* buf) {
  caltime::tm fields;
  return asctime_r(caltime::localtime_r(t, &fields), buf);
}

int run() {
  caltime::time_t now = caltime::time(nullptr);
  // asctime writes every record as 24 columns and a line feed.
  caltime::platform::out_write(ctime(&now), text_bytes - 1);
  return caltime::platform::out_flush() ? 0 : 1;
}

}  // namespace dateline
