/* Added to the linker's own script for the patch program.
   - Nothing here unwinds (no exceptions, no start-up code that registers frame tables), so
     the unwind tables the runtime's pieces bring are dead weight.
   - Each section is padded to 512 bytes in the file; constants and initialised data share
     one writable section, which saves a padded section. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) }
  .data BLOCK(__section_alignment__) :
  {
    __data_start__ = .;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
    __data_end__ = .;
  }
}
INSERT BEFORE .data;
