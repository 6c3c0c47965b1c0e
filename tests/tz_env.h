// SPDX-License-Identifier: MIT
// Sets or removes TZ for the duration of a test.
#ifndef TESTS_TZ_ENV_H
#define TESTS_TZ_ENV_H

#include <stdlib.h>

#include <string>

// Puts TZ to value (null removes it) and restores the earlier value at scope end.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(value);
  }
  ~ScopedTz() { set(had_ ? old_.c_str() : nullptr); }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

  static void set(const char* value) {
    if (value == nullptr) unsetenv("TZ");
    else setenv("TZ", value, 1);
  }

 private:
  bool had_ = false;
  std::string old_;
};

#endif
