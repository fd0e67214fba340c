// What the in-process fuzz targets share: one story loaded by the program's
// own start-up steps, and a way back to that story's state after each input.
#pragma once
#include <cstdint>
#include "types.h"

// Loads the story named by VELT_FUZZ_STORY, or default_story in the fuzz
// build's story directory, as velt would (headless), and keeps a copy of
// its dynamic memory. Call once, from LLVMFuzzerInitialize.
void load_fuzz_story(const char* default_story);

// Puts dynamic memory, the header copies the targets change, the alphabets
// and the output state back as load_fuzz_story left them.
void restore_fuzz_story();

// Dynamic memory as load_fuzz_story left it (fuzz_dynamic_end() bytes).
const zbyte* fuzz_pristine_memory();

// An even address from which size bytes lie at the end of the longest run
// of zero bytes (outside the globals) in the story's dynamic memory as
// loaded, an unused array; 0 when there is no such run. The targets put
// their buffers there, clear of the globals and tables the program itself
// reads while they run.
std::uint32_t fuzz_free_memory(std::uint32_t size);

// The story's dynamic memory ends here (static_memory_base within resident memory).
std::uint32_t fuzz_dynamic_end();
