/* Deepglass: the rules that decide over bytes and names (no kernel headers). */
#include "code_rules.h"

#include "driver_protocol.h"

uint32_t dg_first_jump(const uint8_t code[5], uint32_t routine) {
  /* Each byte is widened before shifting; a top byte of 0x80 or more shifted by 24 as a signed int
     would overflow. */
  uint32_t operand = (uint32_t)code[1] | (uint32_t)code[2] << 8 | (uint32_t)code[3] << 16 |
                     (uint32_t)code[4] << 24;
  switch (code[0]) {
    case 0xE8:
    case 0xE9:
      /* 32-bit wrap-around is the processor's own. */
      return routine + 5u + operand;
    case 0xEA:
      return operand;
    case 0xCC:
      return DG_BREAKPOINT_MARKER;
    default:
      return 0;
  }
}

void dg_copy_text(char *to, uint32_t size, const char *from) {
  if (size == 0) {
    return;
  }
  uint32_t limit = size - 1 < OX_DRIVER_TEXT_MAX ? size - 1 : OX_DRIVER_TEXT_MAX;
  uint32_t i = 0;
  for (; i < limit && from[i] != '\0'; ++i) {
    to[i] = from[i];
  }
  /* The copy stops by size - 1 at the latest, so this writes at least one NUL and clears any older
     text from the field. */
  for (; i < size; ++i) {
    to[i] = '\0';
  }
}

/* Folds A to Z only, independent of locale; other bytes compare exactly. */
static char lower(char c) {
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

int dg_text_equals_nocase(const char *a, const char *b) {
  uint32_t i = 0;
  for (; a[i] != '\0' && b[i] != '\0'; ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return 0;
    }
  }
  /* At least one text has ended here, so equality means both did: "ab" against "abc" compares NUL
     with 'c' and fails. */
  return a[i] == b[i];
}

int dg_expected_handler_module(const char *file, const char *own_file) {
  static const char *const k_expected[] = {"ntoskrnl.exe", "ntkrnlpa.exe", "NDIS.sys",
                                           "ataport.sys"};
  for (uint32_t i = 0; i < sizeof k_expected / sizeof k_expected[0]; ++i) {
    if (dg_text_equals_nocase(file, k_expected[i])) {
      return 1;
    }
  }
  /* The null test must come first, because the comparison dereferences both arguments. */
  return own_file != 0 && dg_text_equals_nocase(file, own_file);
}
