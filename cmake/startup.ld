/* Start-up calls .init and goes through the PLT as well as running the functions of
   startup.order, which the link places first in .text: these sections come just before them,
   so that all of it is one run of pages instead of a second one at the far end of the code. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
