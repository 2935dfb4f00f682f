/* Deepglass: the rules that decide over bytes and names, kept free of kernel headers so that they
 * build and are tested on any host. */
#ifndef DEEPGLASS_CODE_RULES_H
#define DEEPGLASS_CODE_RULES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The marker that dg_first_jump returns for a breakpoint byte. */
#define DG_BREAKPOINT_MARKER 0xCCu

/* Where the first instruction of a 32-bit routine at address `routine` leads, from its first five
 * code bytes: E8/E9 (relative call/jump) give routine + 5 + the signed displacement, EA (far jump)
 * the 32-bit value after the opcode, CC the marker 0xCC; anything else gives 0 (no jump).
 * Example: E9 FB FF FF FF at 0x1000 leads to 0x1000. */
uint32_t dg_first_jump(const uint8_t code[5], uint32_t routine);

/* Copies NUL-terminated text into a field of `size` bytes: at most size - 1 and at most 511
 * characters, the rest of the field zero. Nothing is written when size is 0. */
void dg_copy_text(char *to, uint32_t size, const char *from);

/* ASCII case-insensitive equality. */
int dg_text_equals_nocase(const char *a, const char *b);

/* Whether a disk port driver's dispatch handler in the module file `file` (name only) is where it
 * belongs: the kernel, NDIS, the ATA port driver, or the driver's own file `own_file` (may be
 * NULL). */
int dg_expected_handler_module(const char *file, const char *own_file);

#ifdef __cplusplus
}
#endif

#endif
