// SPDX-License-Identifier: MIT
// Calendar tables shared inside caltime; not part of its public interface.
#ifndef CALTIME_TABLES_H
#define CALTIME_TABLES_H

#include <stdint.h>

namespace caltime {

constexpr int months_per_year = 12;

// Day of the year, from 0, on which each month begins in a common year, then
// the common year's length: running sums of days_per_month.
constexpr int16_t _monthDay[months_per_year + 1] = {0,   31,  59,  90,  120, 151, 181,
                                                    212, 243, 273, 304, 334, 365};

// Days in each month of a common year (365 days; February 29 is added apart).
constexpr int8_t days_per_month[months_per_year] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace caltime

#endif
