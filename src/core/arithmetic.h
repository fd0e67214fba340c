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
