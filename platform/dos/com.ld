/* SPDX-License-Identifier: MIT */
/* DATELINE.COM: one flat image loaded at offset 0x100 of its segment, after
   the 256-byte program segment prefix.  BSS and the stack follow the image
   and take no room in the file. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start)) *(.text .text.*)
    /* The 386 code ends here; the interpreter for older CPUs follows. */
    __code386_end = .;
    KEEP(*(.text86))
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  . = ALIGN(2);
  __bss_start = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  . = ALIGN(2);
  __bss_end = .;
  /* The copy of an environment value (dos.cpp), written before it is read:
     left as DOS leaves memory, not cleared. */
  .tzcopy (NOLOAD) : { *(.tzcopy) }
  . = ALIGN(2);
  /* The interpreter's state, past the BSS that the program clears. */
  .bss86 (NOLOAD) : { *(.bss86) }
  . = ALIGN(2);
  /* The stack: 2 KB is many times what the deepest call chain uses. */
  __stack_top = . + 2048;
  /* The interpreter's own stack: its calls nest 4 deep, and interrupts,
     the hardware's and DOS's, push onto it. */
  __interp_stack_top = __stack_top + 512;
  /* Paragraphs of memory the program needs from offset 0, the prefix included. */
  __stack_paragraphs = (__interp_stack_top + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.lto*) }
}
ASSERT(SIZEOF(.init_array) == 0, "DATELINE.COM runs no static constructors");
ASSERT(__interp_stack_top <= 0xFFFE, "DATELINE.COM must fit in one 64 KB segment");
