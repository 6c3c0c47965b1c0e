// SPDX-License-Identifier: MIT
// The script a scripted write follows: what each call of the one write
// system call (write(2) on the host, WriteFile on Windows) does in turn, for
// one stream.  Freestanding (no C library), so that the Windows stand-in,
// which has no C run time, parses it too.
//
// A script is steps separated by commas, taken one a call:
//   sN   success with N bytes written, or all of them when fewer are asked
//   z    success with 0 bytes written
//   i    interrupted: -1 with EINTR (host only)
//   eN   failure with error N (errno on the host, GetLastError on Windows)
// Once the steps run out every call writes all it is given.  The whole
// script may instead be one word, for GetStdHandle on Windows:
//   invalid  the handle is INVALID_HANDLE_VALUE      null  the handle is null
#ifndef TESTS_WRITE_SCRIPT_H
#define TESTS_WRITE_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

namespace write_script {

enum class kind : uint8_t { all, some, zero, interrupted, failed };

struct step {
  kind what;
  uint32_t value;  // bytes for some, the error for failed
};

struct script {
  const char* next = nullptr;  // the steps not yet taken, or null
  bool invalid_handle = false;
  bool null_handle = false;
};

// True when text starts with the zero-ended word w.
inline bool starts_with(const char* text, const char* w) {
  while (*w != 0 && *text == *w) ++text, ++w;
  return *w == 0;
}

// The script of text (null or empty: every call writes everything).
inline script parse(const char* text) {
  script s;
  if (text == nullptr) return s;
  if (starts_with(text, "invalid")) s.invalid_handle = true;
  else if (starts_with(text, "null")) s.null_handle = true;
  else s.next = text;
  return s;
}

// Takes the next step of s; a step it cannot read counts as the end.
inline step take(script& s) {
  const char* p = s.next;
  if (p == nullptr || *p == 0) return {kind::all, 0};
  const char letter = *p++;
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  s.next = *p == ',' ? p + 1 : nullptr;
  switch (letter) {
    case 's': return {kind::some, value};
    case 'z': return {kind::zero, 0};
    case 'i': return {kind::interrupted, 0};
    case 'e': return {kind::failed, value};
    default: s.next = nullptr; return {kind::all, 0};
  }
}

// The environment variables that carry the scripts of standard output and
// standard error.
inline constexpr char stdout_variable[] = "DATELINE_WRITE_SCRIPT_OUT";
inline constexpr char stderr_variable[] = "DATELINE_WRITE_SCRIPT_ERR";

}  // namespace write_script

#endif
