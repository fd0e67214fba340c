// The registers and the stack, and the fatal ends of a push or a pop.
#include "machine/registers.h"

#include "machine/errors.h"

std::uint32_t pc = 0;
zword running_flag = 0;
zword interrupt_result = 0;
zword quit_flag = 0;

alignas(eval_stack_alignment) zword eval_stack[stack_size];
zword sp = stack_size;
zword fp = 1023;
zword frame_count = 0;

void stack_overflow() { fatal_error("push_stack(): Stack overflow"); }

void stack_underflow() { fatal_error("pop_stack(): Stack underflow"); }
