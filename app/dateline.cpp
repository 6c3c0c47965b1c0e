// SPDX-License-Identifier: MIT
// The date line and the command that prints it.
#include "app/dateline.h"

#include "platform/platform.h"

namespace dateline {
namespace {

// Three-letter names, indexed by tm_wday (Sunday is 0) and by tm_mon (January is 0).
// Three letters each, with no zero byte between them.
constexpr char day_names[7][3] = {{'S', 'u', 'n'}, {'M', 'o', 'n'}, {'T', 'u', 'e'}, {'W', 'e', 'd'},
                                  {'T', 'h', 'u'}, {'F', 'r', 'i'}, {'S', 'a', 't'}};
constexpr char month_names[12][3] = {{'J', 'a', 'n'}, {'F', 'e', 'b'}, {'M', 'a', 'r'}, {'A', 'p', 'r'},
                                     {'M', 'a', 'y'}, {'J', 'u', 'n'}, {'J', 'u', 'l'}, {'A', 'u', 'g'},
                                     {'S', 'e', 'p'}, {'O', 'c', 't'}, {'N', 'o', 'v'}, {'D', 'e', 'c'}};
constexpr int32_t tm_epoch_year = 1900;  // tm_year counts from 1900

// The shared text: "Www Mmm dd hh:mm:ss yyyy\n" and a zero byte.
char text[text_bytes];

// The columns of "Www Mmm dd hh:mm:ss yyyy\n": where each field starts.
constexpr int day_at = 0, month_at = 4, mday_at = 8, hour_at = 11, min_at = 14, sec_at = 17, year_at = 20,
              newline_at = 24;
static_assert(newline_at + 2 == text_bytes, "the line, its line feed and a zero byte");

// Writes the name at `index` of a table of `count` names at p, or "???"
// when the index is outside the table.
void put_name(char* p, const char (*names)[3], int32_t count, int32_t index) {
  const char* name = (index >= 0 && index < count) ? names[index] : "???";
  for (int i = 0; i < 3; ++i) p[i] = name[i];
}

// Writes value as two zero-padded digits at p, or "??" outside 0 to 99.
// In range the value fits 16 bits, and so does the arithmetic (one 16-bit
// divide on the 8086).
void put_two(char* p, int16_t value) {
  if (value < 0 || value > 99) {
    p[0] = p[1] = '?';
    return;
  }
  const uint16_t v = static_cast<uint16_t>(value);  // 0 to 99
  p[0] = static_cast<char>('0' + v / 10u);          // '0' to '9'
  p[1] = static_cast<char>('0' + v % 10u);
}

// Writes year right-aligned in four columns at p, space-padded, or "????"
// outside 0 to 9999: as two pairs of digits (put_two), whose leading zeros
// but the last digit then become spaces.  In range it fits 16 bits, and so
// does the arithmetic.
void put_year(char* p, int32_t year) {
  if (year < 0 || year > 9999) {
    for (int i = 0; i < 4; ++i) p[i] = '?';
    return;
  }
  const uint16_t v = static_cast<uint16_t>(year);  // 0 to 9999
  put_two(p, static_cast<int16_t>(v / 100u));      // 0 to 99
  put_two(p + 2, static_cast<int16_t>(v % 100u));
  for (int i = 0; i < 3 && p[i] == '0'; ++i) p[i] = ' ';
}

}  // namespace

char* asctime_r(const caltime::tm* t, char* buf) {
  put_name(buf + day_at, day_names, 7, t->tm_wday);
  buf[month_at - 1] = ' ';
  put_name(buf + month_at, month_names, 12, t->tm_mon);
  buf[mday_at - 1] = ' ';
  put_two(buf + mday_at, t->tm_mday);
  buf[hour_at - 1] = ' ';
  put_two(buf + hour_at, t->tm_hour);
  buf[min_at - 1] = ':';
  put_two(buf + min_at, t->tm_min);
  buf[sec_at - 1] = ':';
  put_two(buf + sec_at, t->tm_sec);
  buf[year_at - 1] = ' ';
  put_year(buf + year_at, int32_t{t->tm_year} + tm_epoch_year);
  buf[newline_at] = '\n';
  buf[newline_at + 1] = 0;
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
