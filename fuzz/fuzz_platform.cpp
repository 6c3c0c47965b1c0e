// SPDX-License-Identifier: MIT
// The back end the fuzz targets run on: TZ is whatever the target puts in
// fuzz_tz, the clock stands still, and standard output takes every byte.
#include <stdlib.h>
#include <string.h>

#include "fuzz_platform.h"
#include "platform/backend.h"

const char* fuzz_tz = nullptr;

namespace caltime::platform {

void read_date(int16_t* year, uint8_t* month, uint8_t* day) {
  *year = 1990;
  *month = 7;
  *day = 4;
}

void read_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  *hour = 9;
  *minute = 8;
  *second = 7;
  *hundredths = 0;
}

const char* find_env(const char* name) { return strcmp(name, "TZ") == 0 ? fuzz_tz : nullptr; }

bool env_fixed() { return false; }  // each input sets TZ afresh

int write_all(const char*, size_t) { return 0; }

void report_write_error(int) {}

void exit(uint8_t) { abort(); }

}  // namespace caltime::platform
