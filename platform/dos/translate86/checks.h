// SPDX-License-Identifier: MIT
// The checks of the finished 8086 code that fail the build.
#ifndef DATELINE_TRANSLATE86_CHECKS_H
#define DATELINE_TRANSLATE86_CHECKS_H

#include <string>
#include <vector>

#include "ops.h"

namespace translate86 {

// The first operation of `code` (not dead) that reads a flag (CF, PF, ZF,
// SF or OF) that the operation before it in straight-line code leaves
// undefined on the 8086, or on some later CPU, as its text; "" when there
// is none.  What each operation reads, sets and leaves is flag_use's (a
// routine's call: its row); a label starts afresh (the paths into it are
// not followed).
std::string undefined_flag_read(const std::vector<Op86>& code);

}  // namespace translate86

#endif
