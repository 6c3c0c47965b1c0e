// SPDX-License-Identifier: MIT
// The zone state as the process starts, before anything calls tzset: a
// process of its own, so that no other test has run first.
#include <gtest/gtest.h>

#include "caltime/zone.h"

namespace {

TEST(ZoneState, BeforeTheFirstTzset) {
  EXPECT_EQ(caltime::timezone, 18000);
  EXPECT_EQ(caltime::daylight, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(caltime::tzname[0][i], 0) << i;
    EXPECT_EQ(caltime::tzname[1][i], 0) << i;
  }
}

}  // namespace
