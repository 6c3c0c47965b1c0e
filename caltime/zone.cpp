// SPDX-License-Identifier: MIT
// Zone state from TZ, and the fixed daylight-saving rule.
#include "caltime/zone.h"

#include "caltime/tables.h"
#include "platform/platform.h"

namespace caltime {

namespace {

constexpr uint32_t seconds_per_hour = 3600;

// The built-in zone: five hours behind UTC, daylight time under EST and EDT.
constexpr int32_t builtin_timezone = 5 * seconds_per_hour;  // 18000
constexpr char builtin_names[2][4] = {{'E', 'S', 'T', 0}, {'E', 'D', 'T', 0}};

}  // namespace

// The built-in zone until the first tzset, with both names still empty.
int32_t timezone = builtin_timezone;
int16_t daylight = 1;
char tzname[2][4] = {};

namespace {

// An ASCII letter A-Z or a-z; nothing from 0x80 up.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An ASCII digit 0-9.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when TZ value v can be read: three letters, then a digit, or a sign and
// a digit.  Looks at no byte past the first that fails, so v may be any length.
bool is_usable(const char* v) {
  if (v == nullptr) return false;
  if (!is_letter(v[0]) || !is_letter(v[1]) || !is_letter(v[2])) return false;
  if (is_digit(v[3])) return true;
  return (v[3] == '+' || v[3] == '-') && is_digit(v[4]);
}

// Reads an optional sign and decimal digits from p, as atol does, and returns
// the value reduced to 32 bits.  Accumulates unsigned, so every input is defined.
uint32_t hours_from_text(const char* p) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint32_t value = 0;
  for (; is_digit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

// Copies three name letters and a terminating zero into a name buffer.
void set_name(char* name, const char* letters) {
  for (int i = 0; i < 3; ++i) name[i] = letters[i];
  name[3] = 0;
}

}  // namespace

void tzset() {
  const char* v = platform::find_env("TZ");
  if (!is_usable(v)) {
    daylight = 1;
    timezone = builtin_timezone;
    set_name(tzname[0], builtin_names[0]);
    set_name(tzname[1], builtin_names[1]);
    return;
  }
  for (char& c : tzname[1]) c = 0;
  set_name(tzname[0], v);
  timezone = static_cast<int32_t>(hours_from_text(v + 3) * seconds_per_hour);
  daylight = 0;
  // Whatever stands between the hours and the first letter (":30", a space)
  // is skipped; the first letter must begin three letters or there is no
  // daylight name at all.
  const char* p = v + 3;
  while (*p != 0 && !is_letter(*p)) ++p;
  if (*p == 0 || !is_letter(p[1]) || !is_letter(p[2])) return;
  set_name(tzname[1], p);
  daylight = 1;
}

int16_t _ISDST(int16_t hour, int16_t yday, int16_t month, int16_t years) {
  const bool leap = (static_cast<uint16_t>(years + 70) & 3u) == 0;
  int m = month;
  if (m == 0) {
    // Lay February 29 into February and later days onto the common calendar;
    // the month is then the first whose _monthDay entry lies after day d
    // (1 = January).  Only April and October need their number; the rest
    // answer by season, days past the year's end (month 13) as winter.
    int d = yday;
    if (leap && d >= 59) --d;
    if (d < _monthDay[3] || d >= _monthDay[10]) return 0;  // January to March, November on
    if (d >= _monthDay[4] && d < _monthDay[9]) return 1;   // May to September
    m = d < _monthDay[4] ? 4 : 10;
  }
  if (m >= 5 && m <= 9) return 1;
  if (m != 4 && m != 10) return 0;

  // Limit day: October 31, April 30 (1986 and earlier) or April 7 (1987 on),
  // as a common-year day number, then moved onto this year's calendar.
  int limit;
  if (m == 10) limit = _monthDay[10];
  else if (years <= 16) limit = _monthDay[4];
  else limit = _monthDay[3] + 7;
  if (!leap) --limit;

  // Weekday of the limit day, 0 = Sunday, in 16-bit unsigned arithmetic;
  // January 1 1970 was a Thursday (4).  Right for years 0 to 179.
  const uint16_t y = static_cast<uint16_t>(years);
  const uint16_t days = static_cast<uint16_t>(365u * y + static_cast<uint16_t>(y + 1u) / 4u +
                                              static_cast<uint16_t>(limit) + 4u);
  const int sunday = limit - days % 7;  // the last Sunday on or before the limit day

  if (m == 4) {
    if (yday != sunday) return yday > sunday ? 1 : 0;
    return hour >= 2 ? 1 : 0;
  }
  if (yday != sunday) return yday < sunday ? 1 : 0;
  return hour < 2 ? 1 : 0;
}

}  // namespace caltime
