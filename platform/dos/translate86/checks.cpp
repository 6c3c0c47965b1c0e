// SPDX-License-Identifier: MIT
// The checks of the finished 8086 code that fail the build.
#include "checks.h"

namespace translate86 {

std::string undefined_flag_read(const std::vector<Op86>& code) {
  unsigned undefined = 0;
  for (const Op86& o : code) {
    if (o.dead) continue;
    if (o.op == Op::Label) {
      undefined = 0;
      continue;
    }
    const FlagUse86 f = flag_use(o);
    if (f.reads & undefined) return text(o);
    undefined = (undefined & ~(f.sets | f.leaves)) | f.leaves;
  }
  return "";
}

}  // namespace translate86
