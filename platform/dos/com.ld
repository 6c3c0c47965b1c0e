/* SPDX-License-Identifier: MIT */
/* DATELINE.COM: one flat image loaded at offset 0x100 of its segment, after
   the 256-byte program segment prefix.  BSS and the stack follow the image
   and take no room in the file.

   The layout is made for the 8086 translation (translate86/): a first link
   fixes every address of the 386 code and its data; the translation, made
   from that link, is appended to the file at __translation.  The BSS starts
   at a fixed offset, past the room the translation may take, so that
   appending it moves nothing the 386 code reaches: the translation uses the
   386 part's own data offsets.  0x4100 keeps the file within 16 KB. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start)) *(.text .text.*)
    /* The 386 code ends here. */
    __code386_end = .;
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  /* The translation's 8086 run-time (runtime86.cpp). */
  .text86 : { KEEP(*(.text86)) }
  /* Where the translation goes, the last thing in the file. */
  __translation = .;
  . = 0x4100;
  __bss_start = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  . = ALIGN(2);
  __bss_end = .;
  /* The copy of an environment value (dos.cpp), written before it is read:
     left as DOS leaves memory, not cleared. */
  .tzcopy (NOLOAD) : { *(.tzcopy) }
  . = ALIGN(2);
  /* The translation's state, past the BSS that the program clears; the
     run-time clears it on an older CPU. */
  .bss86 (NOLOAD) : { *(.bss86) }
  . = ALIGN(2);
  /* The stack: 2 KB is many times what the deepest call chain uses, the
     run-time's routines and interrupts included. */
  __stack_top = . + 2048;
  /* Paragraphs of memory the program needs from offset 0, the prefix included. */
  __stack_paragraphs = (__stack_top + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.lto*) }
}
/* The 8086 entry, for a program without a translation (start.cpp). */
PROVIDE(t_start = no_8086);
ASSERT(SIZEOF(.init_array) == 0, "DATELINE.COM runs no static constructors");
ASSERT(__translation <= 0x4100, "DATELINE.COM: no room left for the translation below the BSS");
ASSERT(__stack_top <= 0xFFFE, "DATELINE.COM must fit in one 64 KB segment");
