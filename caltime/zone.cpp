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

// Letters and digits, two ways.  Where the program's bytes cost more than
// its instructions (the DOS build defines DATELINE_COMPACT: on the PCs it
// runs on, a byte of file costs as much as several instructions), by
// compares.  Elsewhere by one look-up a byte in a table of the classes of
// the bytes a TZ value holds, which keeps the parse's loops short.
#if defined(DATELINE_COMPACT)
// An ASCII letter A-Z or a-z; nothing from 0x80 up.  Setting bit 5 maps
// A-Z onto a-z and nothing else onto a-z; the subtraction in 8 bits puts
// every byte below 'a' past 25.
[[gnu::always_inline]] inline bool is_letter(char c) {
  return static_cast<uint8_t>((static_cast<uint8_t>(c) | 0x20u) - 'a') < 26;
}

// An ASCII digit 0-9.
[[gnu::always_inline]] inline bool is_digit(char c) { return static_cast<uint8_t>(static_cast<uint8_t>(c) - '0') < 10; }

// Whether byte c is a letter or the zero byte that ends the value.
[[gnu::always_inline]] inline bool is_letter_or_end(char c) { return c == 0 || is_letter(c); }
#else
// The classes, indexed by byte value: ASCII letters A-Z and a-z, digits
// 0-9, and the zero byte that ends the value; nothing from 0x80 up is a
// letter or a digit.
constexpr uint8_t class_letter = 1;
constexpr uint8_t class_digit = 2;
constexpr uint8_t class_end = 4;
struct byte_classes {
  uint8_t of[256];
};
constexpr byte_classes make_classes() {
  byte_classes t{};
  for (int c = 'A'; c <= 'Z'; ++c) t.of[c] = class_letter;
  for (int c = 'a'; c <= 'z'; ++c) t.of[c] = class_letter;
  for (int c = '0'; c <= '9'; ++c) t.of[c] = class_digit;
  t.of[0] = class_end;
  return t;
}
constexpr byte_classes classes = make_classes();

// The class bits of byte c.
[[gnu::always_inline]] inline uint8_t class_of(char c) { return classes.of[static_cast<uint8_t>(c)]; }

// An ASCII letter A-Z or a-z; nothing from 0x80 up.
[[gnu::always_inline]] inline bool is_letter(char c) { return (class_of(c) & class_letter) != 0; }

// An ASCII digit 0-9.
[[gnu::always_inline]] inline bool is_digit(char c) { return (class_of(c) & class_digit) != 0; }

// Whether byte c is a letter or the zero byte that ends the value.
[[gnu::always_inline]] inline bool is_letter_or_end(char c) { return (class_of(c) & (class_letter | class_end)) != 0; }
#endif

// True when TZ value v can be read: three letters, then a digit, or a sign and
// a digit.  Looks at no byte past the first that fails, so v may be any length.
bool is_usable(const char* v) {
  if (v == nullptr) return false;
  if (!is_letter(v[0]) || !is_letter(v[1]) || !is_letter(v[2])) return false;
  if (is_digit(v[3])) return true;
  return (v[3] == '+' || v[3] == '-') && is_digit(v[4]);
}

// Reads an optional sign and decimal digits at *p, as atol does, leaving *p
// past them, and returns the value reduced to 32 bits.  Accumulates unsigned,
// so every input is defined.
uint32_t hours_from_text(const char** p) {
  const char* at = *p;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = (*at++ == '-');
  uint32_t value = 0;
  for (; is_digit(*at); ++at) value = value * 10u + static_cast<uint32_t>(*at - '0');
  *p = at;
  return negative ? 0u - value : value;
}

// Copies three name letters and a terminating zero into a name buffer.
void set_name(char* name, const char* letters) {
  name[0] = letters[0];
  name[1] = letters[1];
  name[2] = letters[2];
  name[3] = 0;
}

}  // namespace

namespace {

// zone_from_tz, which also returns how many bytes of tz, from its first,
// it may have looked at (some may lie past its zero byte, which it did not
// read).  A text alike in those bytes gives the same zone.
size_t read_zone(const char* tz, zone* z) {
  if (!is_usable(tz)) {
    z->daylight = 1;
    z->timezone = builtin_timezone;
    set_name(z->tzname[0], builtin_names[0]);
    set_name(z->tzname[1], builtin_names[1]);
    return 5;  // is_usable reads no further than the fifth byte
  }
  for (char& c : z->tzname[1]) c = 0;
  set_name(z->tzname[0], tz);
  // One pass: the hours, then on from where they end.
  const char* p = tz + 3;
  z->timezone = static_cast<int32_t>(hours_from_text(&p) * seconds_per_hour);
  z->daylight = 0;
  // Whatever stands between the hours and the first letter (":30", a space)
  // is skipped; the first letter must begin three letters or there is no
  // daylight name at all.
  while (!is_letter_or_end(*p)) ++p;
  const size_t read = static_cast<size_t>(p - tz) + 3;
  if (*p == 0 || !is_letter(p[1]) || !is_letter(p[2])) return read;
  set_name(z->tzname[1], p);
  z->daylight = 1;
  return read;
}

}  // namespace

void zone_from_tz(const char* tz, zone* z) { read_zone(tz, z); }

namespace {

// What the last tzset read: the zone it found, and, where the environment
// may change, the bytes of the TZ text that gave it, as far as read_zone
// read (when they fit here; a zone read from more is read afresh each time).
zone last_zone;
constexpr size_t kept_text_bytes = 64;
struct kept_text {
  char text[kept_text_bytes];  // up to and with the zero byte, where read_zone read that far
  size_t length;               // of text; 0: nothing kept
  bool unset;                  // TZ was not set
};
kept_text last_text{};

// Whether TZ text tz (null: unset) gives the zone last_text was read from:
// it is alike in every byte read_zone read of that one.  Reads tz no further
// than its first byte that differs.
bool is_kept(const char* tz) {
  if (tz == nullptr || last_text.unset) return tz == nullptr && last_text.unset;
  if (last_text.length == 0) return false;
  for (size_t i = 0; i < last_text.length; ++i)
    if (tz[i] != last_text.text[i]) return false;
  return true;
}

// Keeps TZ text tz (null: unset) in last_text: its first `read` bytes (from
// read_zone), or up to and with its zero byte if that comes first, where
// they fit.
void keep(const char* tz, size_t read) {
  last_text.unset = tz == nullptr;
  last_text.length = 0;
  if (tz == nullptr || read > kept_text_bytes) return;
  size_t n = 0;
  while (n < read) {
    last_text.text[n] = tz[n];
    if (tz[n++] == 0) break;
  }
  last_text.length = n;
}

}  // namespace

// The environment is read once where it cannot change within the run (the
// seam says so); elsewhere looked up every time, and parsed only when its
// text differs from the last one parsed.  Either way all of the state is set.
void tzset() {
  const bool fixed = platform::env_fixed();
  // (A zone found has a standard name of three letters; none found yet, none.)
  if (!(fixed && last_zone.tzname[0][0] != 0)) {
    const char* tz = platform::find_env("TZ");
    if (fixed || !is_kept(tz)) {
      const size_t read = read_zone(tz, &last_zone);
      if (!fixed) keep(tz, read);
    }
  }
  timezone = last_zone.timezone;
  daylight = last_zone.daylight;
  // Both names at once: eight bytes, which the compiler moves as words.
  __builtin_memcpy(tzname, last_zone.tzname, sizeof tzname);
}

int16_t _ISDST(int16_t hour, int16_t yday, int16_t month, int16_t years) {
  return is_daylight_hour(hour, yday, month, years);
}

}  // namespace caltime
