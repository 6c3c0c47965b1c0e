// SPDX-License-Identifier: MIT
// The consumer's own platform layer, with names of its own choosing.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H
namespace platform {
[[noreturn]] void exit(unsigned char status);
}
#endif
