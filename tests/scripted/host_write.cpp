// SPDX-License-Identifier: MIT
// The host command with write(2) scripted: linked with -Wl,--wrap=write, so
// that the back end's calls of write reach __wrap_write, which follows the
// scripts of write_script.h for standard output and standard error and hands
// what it lets through to the real write.  Everything else is the command as
// it ships.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/write_script.h"

extern "C" ssize_t __real_write(int fd, const void* bytes, size_t n);

extern "C" ssize_t __wrap_write(int fd, const void* bytes, size_t n) {
  static write_script::script out = write_script::parse(getenv(write_script::stdout_variable));
  static write_script::script err = write_script::parse(getenv(write_script::stderr_variable));
  write_script::script* s = fd == STDOUT_FILENO ? &out : fd == STDERR_FILENO ? &err : nullptr;
  if (s == nullptr) return __real_write(fd, bytes, n);
  const write_script::step step = write_script::take(*s);
  switch (step.what) {
    case write_script::kind::some: return __real_write(fd, bytes, n < step.value ? n : step.value);
    case write_script::kind::zero: return 0;
    case write_script::kind::interrupted: errno = EINTR; return -1;
    case write_script::kind::failed: errno = static_cast<int>(step.value); return -1;
    case write_script::kind::all: break;
  }
  return __real_write(fd, bytes, n);
}
