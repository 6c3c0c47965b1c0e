// SPDX-License-Identifier: MIT
// What each back end (host/, dos/, windows/, the tests' fake) defines.  The
// core calls the first four through platform.h; the last two only the text
// stream (textout.cpp) calls, which every back end shares.
//
//   read_date, read_time   the system clock's local reading
//   find_env               exact, case-sensitive environment lookup
//   env_fixed              whether the environment can change within a run
//   exit                   end of the process with a status
//   write_all              all of a buffer to standard output
//   report_write_error     the message for a failed write_all
#ifndef CALTIME_BACKEND_H
#define CALTIME_BACKEND_H

#include "platform/platform.h"

namespace caltime::platform {

// Writes all n bytes to standard output, retrying short writes.  Returns 0
// when all went out, else the back end's own nonzero error code.
int write_all(const char* bytes, size_t n);

// Tells standard error that writing failed with `error` (from write_all):
// "dateline: write error: " and the reason.  Stays silent for a closed pipe.
void report_write_error(int error);

}  // namespace caltime::platform

#endif
