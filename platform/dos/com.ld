/* SPDX-License-Identifier: MIT */
/* DATELINE.COM: one flat image loaded at offset 0x100 of its segment, after
   the 256-byte program segment prefix.  BSS and the stack follow the image
   and take no room in the file. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  . = ALIGN(2);
  __bss_start = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  . = ALIGN(2);
  __bss_end = .;
  /* The stack: 2 KB is many times what the deepest call chain uses. */
  __stack_top = __bss_end + 2048;
  /* Paragraphs of memory the program needs from offset 0, the prefix included. */
  __stack_paragraphs = (__stack_top + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.lto*) }
}
ASSERT(SIZEOF(.init_array) == 0, "DATELINE.COM runs no static constructors");
ASSERT(__stack_top <= 0xFFFE, "DATELINE.COM must fit in one 64 KB segment");
