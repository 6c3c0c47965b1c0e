// SPDX-License-Identifier: MIT
// The lockstep points map (the translation's section .tpoints, which the
// build copies to DATELINE.COM.points): one record for each 386 instruction
// whose translation starts at a place of its own, six 16-bit words in the
// order DATELINE_POINT_FIELDS names them.  The translator writes records
// through Point; the tests (tests/dos/retranslate.py) read this line to know
// the order, so the two sides share one description.
//   addr386     the 386 instruction's address
//   at          where its translation starts
//   flags_live  the flags live there (the 8086's bits; LT, SF xor OF, as 1000h)
//   words_live  the register words live there (bit 2r register r's low
//               word, 2r + 1 its high word)
//   held        which word each of AX, CX, DX and BX holds in place of its
//               slot (a fast copy's BX, or the allocation's, allocate.h:
//               the slot is not read again before it is written): 4 bits
//               each from AX's up, the word's number (2r + k) plus 1, or 0
//   memory      what the instruction (and those after it that share its
//               point) may do to memory, by their kinds' declarations
//               (kinds.h): 1 read, 2 write
#ifndef DATELINE_TRANSLATE86_POINTS_H
#define DATELINE_TRANSLATE86_POINTS_H

#define DATELINE_POINT_FIELDS "addr386 at flags_live words_live held memory"

#include <cstdint>
#include <string>

namespace translate86 {

// One record; `at` is a label of the translation, which the assembler turns
// into its address.
struct Point {
  uint32_t addr386 = 0;
  std::string at;
  unsigned flags_live = 0, words_live = 0, held = 0, memory = 0;
};

// The record as assembler text, its words in DATELINE_POINT_FIELDS' order.
std::string point_text(const Point& p);

}  // namespace translate86

#endif
