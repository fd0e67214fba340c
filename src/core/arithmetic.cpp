// Arithmetic, logic, comparisons, shifts and the random number generator.
#include "core/arithmetic.h"

#include <unistd.h>

#include <chrono>

#include "core/variables.h"
#include "machine/errors.h"

std::uint32_t random_seed = 1;

zword random_next() {
  random_seed = random_seed * 0x015A4E35u + 1u;
  return zword((random_seed >> 16) & 0x7FFF);
}

void random_reseed(zword seed) { random_seed = seed; }

void random_reseed_unpredictably() {
  // The clock in nanoseconds and the process id: two runs started in the
  // same second still differ.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  std::uint64_t mixed = nanoseconds ^ (nanoseconds >> 32) ^ (static_cast<std::uint64_t>(getpid()) << 16);
  random_seed = static_cast<std::uint32_t>(mixed);
}

namespace {
inline std::int16_t s16(zword w) { return std::int16_t(w); }

// A division by zero has no result a story could go on with: play ends
// (Standard 3.4 asks the interpreter to halt with a message).
[[noreturn]] void division_by_zero() { fatal_error("Division by zero"); }
}  // namespace

void z_add(const zword* op, int) { store_instruction_result(add_result(op[0], op[1])); }
void z_sub(const zword* op, int) { store_instruction_result(sub_result(op[0], op[1])); }
void z_mul(const zword* op, int) { store_instruction_result(mul_result(op[0], op[1])); }

void z_div(const zword* op, int) {
  if (op[1] == 0) division_by_zero();
  store_instruction_result(div_result(op[0], op[1]));
}

void z_mod(const zword* op, int) {
  if (op[1] == 0) division_by_zero();
  store_instruction_result(mod_result(op[0], op[1]));
}

void z_and(const zword* op, int) { store_instruction_result(and_result(op[0], op[1])); }
void z_or(const zword* op, int) { store_instruction_result(or_result(op[0], op[1])); }
void z_not(const zword* op, int) { store_instruction_result(not_result(op[0])); }

// Shifts by more than 15 places move every bit out: a left shift or a
// logical right shift gives 0, an arithmetic right shift gives the sign.
void z_log_shift(const zword* op, int) {
  int places = s16(op[1]);
  zword number = op[0];
  zword result;
  if (places > 0) result = places > 15 ? zword(0) : zword(number << places);
  else result = places < -15 ? zword(0) : zword(number >> -places);
  store_instruction_result(result);
}

void z_art_shift(const zword* op, int) {
  int places = s16(op[1]);
  zword number = op[0];
  zword result;
  if (places > 0) {
    result = places > 15 ? zword(0) : zword(number << places);
  } else {
    if (places < -15) places = -15;
    result = zword(int(s16(number)) >> -places);
  }
  store_instruction_result(result);
}

void z_je(const zword* op, int count) { take_instruction_branch(je_condition(op, count)); }

void z_jl(const zword* op, int) { take_instruction_branch(jl_condition(op[0], op[1])); }
void z_jg(const zword* op, int) { take_instruction_branch(jg_condition(op[0], op[1])); }
void z_jz(const zword* op, int) { take_instruction_branch(jz_condition(op[0])); }
void z_test(const zword* op, int) { take_instruction_branch(test_condition(op[0], op[1])); }

void z_random(const zword* op, int) {
  std::int16_t range = s16(op[0]);
  if (range > 0) {
    store_instruction_result(zword(random_next() % range + 1));
  } else if (range < 0) {
    random_reseed(zword(-int(range)));
    store_instruction_result(0);
  } else {
    random_reseed_unpredictably();
    store_instruction_result(0);
  }
}
