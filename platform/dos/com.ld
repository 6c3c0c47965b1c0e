/* SPDX-License-Identifier: MIT */
/* DATELINE.COM: one flat image loaded at offset 0x100 of its segment, after
   the 256-byte program segment prefix.  BSS, the stack and the copy of TZ
   follow the image and take no room in the file.

   The layout is made for the 8086 translation (translate86/).  The link
   fixes every address of the 386 code and its data; the 386 code comes
   last, from __translation to __code386_end, and the file holds, in its
   place, the translation made from it, which uses the data's own offsets.
   The link as it stands (DATELINE.COM.386) is what the translator reads.
   The BSS starts at __bss_at, which the build sets to where the
   translation ends (translate.cmake links again once it knows); without
   it, at a guess past any translation the code can have.

   The link makes an ELF file, which GNU ld and lld both write from this
   script; the flat image is its loaded sections as objcopy -O binary
   copies them out, from 0x100 on, and its symbols are read with nm. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  /* The 8086 start-up (start.cpp), which every CPU runs. */
  .start : { KEEP(*(.text.start)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  /* The translation's 8086 run-time (runtime86.S): the routines the
     link is told the translation calls (--undefined); its entry, t_start,
     comes last, just before the translation. */
  .text86 : { KEEP(*(.text86)) KEEP(*(.text86.*)) }
  /* The 386 code, its first instruction at __translation: where the
     translation goes, the last thing in the file.  (Inside the section, so
     that no padding the section's alignment puts before it lies between
     the two.) */
  .text : {
    /* The run-time's entry, which runs on into the translation. */
    KEEP(*(.text86_entry))
    __translation = .;
    KEEP(*(.text.start386)) *(.text .text.*)
    __code386_end = .;
  }
  __bss_start = DEFINED(__bss_at) ? __bss_at : ALIGN(__code386_end + 4 * (__code386_end - __translation), 2);
  . = MAX(., __bss_start);
  .bss : { *(.bss .bss.*) *(COMMON) }
  . = ALIGN(2);
  __bss_end = .;
  __bss_words = (__bss_end - __bss_start) / 2;  /* both ends even */
  /* Variables that are always written before they are read: left as DOS
     leaves memory, not cleared. */
  .noinit (NOLOAD) : { *(.noinit .noinit.*) }
  . = ALIGN(2);
  /* The stack: 2 KB is many times what the deepest call chain uses, the
     run-time's routines and interrupts included. */
  __stack_top = . + 2048;
  . = __stack_top;
  /* The translation's state (runtime86.S), just past the stack's top: BP,
     which holds its address, reaches by a byte's displacement both the
     state and the stack's top 128 bytes, where the outermost frames lie.
     The run-time clears it. */
  .bss86 (NOLOAD) : { *(.bss86) }
  . = ALIGN(2);
  /* The copy of an environment value (dos.cpp), past the state: it takes
     what its value needs, which the copy checks the memory for. */
  .tzcopy (NOLOAD) : { *(.tzcopy) }
  __tzcopy = ADDR(.tzcopy);
  /* Paragraphs of memory the program needs from offset 0, the prefix
     included, before it copies TZ: up to the copy. */
  __stack_paragraphs = (__tzcopy + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.lto*) }
}
/* A program without a translation (the tests' own tools) enters its 386
   code directly. */
PROVIDE(t_start = __translation);
ASSERT(SIZEOF(.init_array) == 0, "DATELINE.COM runs no static constructors");
ASSERT(__bss_start >= __code386_end, "DATELINE.COM: the BSS overlaps the 386 code");
ASSERT(. <= 0xFFFE, "DATELINE.COM must fit in one 64 KB segment");
