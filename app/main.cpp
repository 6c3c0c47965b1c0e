// SPDX-License-Identifier: MIT
// The dateline command: prints the local date and time as one line and ends.
// Arguments are ignored.
#include "app/dateline.h"
#include "platform/platform.h"

int main() { caltime::platform::exit(static_cast<uint8_t>(dateline::run())); }
