// SPDX-License-Identifier: MIT
// The consumer's own app/dateline.h, with the guard a project might pick.
#ifndef CALTIME_DATELINE_H_OF_THE_CONSUMER
#define CALTIME_DATELINE_H_OF_THE_CONSUMER
namespace app {
constexpr const char* banner = "consumer's own app/dateline.h";
}
#endif
