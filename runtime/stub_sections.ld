/* The patch program's whole layout, in place of the linker's own script: three sections in
   the file, each padded to 512 bytes there.
   - .text: the code. Nothing else: no constructor lists (the entry point runs no global
     constructors) and no exception tables (nothing here throws).
   - .idata: the import tables (which the loader fills in), constants and initialised data in
     one writable section, which saves two padded sections. It keeps the import tables' name
     and starts with their directory, where the linker points the image's import entry.
   - .rsrc: the resources.
   Nothing unwinds (no exceptions, no start-up code that registers frame tables), so the
   unwind tables the runtime's pieces bring are dropped. Any other section that comes in is
   placed by the linker after these, where the size check sees it. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);  /* the directory's end */
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    __data_start__ = .;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
    __data_end__ = .;
  }
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = .;
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
    __bss_end__ = .;
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(SORT(.rsrc$*)))
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.debug*)
    *(.gnu.lto_*)
  }
}
