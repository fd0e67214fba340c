// Arithmetic, logic, comparisons, shifts and the random number generator.
#pragma once
#include <cstdint>
#include "types.h"

extern std::uint32_t random_seed;

// The next number from 0 to 32767.
zword random_next();
// Restarts the sequence from seed (zero-extended).
void random_reseed(zword seed);
// Restarts the sequence from the clock and the process id (random 0).
void random_reseed_unpredictably();

// ---- The work of the opcodes, for the interpreter loop and the routines
// below alike. The quotient and the remainder are for a divisor other than 0
// (the routines report a 0). In int the one quotient that does not fit 16
// bits, -32768 / -1, is 32768, which wraps back to -32768.
[[gnu::always_inline]] inline zword add_result(zword a, zword b) { return zword(a + b); }
[[gnu::always_inline]] inline zword sub_result(zword a, zword b) { return zword(a - b); }
[[gnu::always_inline]] inline zword mul_result(zword a, zword b) { return zword(unsigned(a) * unsigned(b)); }
[[gnu::always_inline]] inline zword div_result(zword a, zword b) {
  return zword(int(std::int16_t(a)) / int(std::int16_t(b)));
}
[[gnu::always_inline]] inline zword mod_result(zword a, zword b) {
  return zword(int(std::int16_t(a)) % int(std::int16_t(b)));
}
[[gnu::always_inline]] inline zword and_result(zword a, zword b) { return zword(a & b); }
[[gnu::always_inline]] inline zword or_result(zword a, zword b) { return zword(a | b); }
[[gnu::always_inline]] inline zword not_result(zword a) { return zword(~a); }
[[gnu::always_inline]] inline bool jl_condition(zword a, zword b) { return std::int16_t(a) < std::int16_t(b); }
[[gnu::always_inline]] inline bool jg_condition(zword a, zword b) { return std::int16_t(a) > std::int16_t(b); }
[[gnu::always_inline]] inline bool jz_condition(zword a) { return a == 0; }
[[gnu::always_inline]] inline bool test_condition(zword a, zword b) { return (a & b) == b; }
[[gnu::always_inline]] inline bool je_condition(zword a, zword b) { return a == b; }
// je with three operands: the first equals the second or the third.
[[gnu::always_inline]] inline bool je_condition(zword a, zword b, zword c) {
  return je_condition(a, b) || je_condition(a, c);
}
// je with any number of operands: the first equals one of the others.
[[gnu::always_inline]] inline bool je_condition(const zword* op, int count) {
  bool equal = false;
  for (int i = 1; i < count; i++) equal |= (op[i] == op[0]);
  return equal;
}

// ---- Opcodes.
void z_add(const zword* op, int count);
void z_sub(const zword* op, int count);
void z_mul(const zword* op, int count);
void z_div(const zword* op, int count);
void z_mod(const zword* op, int count);
void z_and(const zword* op, int count);
void z_or(const zword* op, int count);
void z_not(const zword* op, int count);
void z_log_shift(const zword* op, int count);
void z_art_shift(const zword* op, int count);
void z_je(const zword* op, int count);
void z_jl(const zword* op, int count);
void z_jg(const zword* op, int count);
void z_jz(const zword* op, int count);
void z_test(const zword* op, int count);
void z_random(const zword* op, int count);
