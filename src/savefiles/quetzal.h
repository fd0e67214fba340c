// Saved games in the Quetzal format: an IFF form of type "IFZS" with a header
// chunk naming the story ("IFhd"), dynamic memory compressed against the
// story file ("CMem") and the evaluation stack with its routine frames
// ("Stks"). The reader also takes "UMem" (uncompressed memory) and prints
// "ANNO" chunks; it skips every other chunk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <zlib.h>
#include "types.h"

// Writes the running machine to save_file (opened "wb", at its start). The
// story's unchanged bytes are read sequentially from story. Returns 1 when
// every byte was written, 0 on any failure (the machine is never changed).
int quetzal_save(std::FILE* save_file, gzFile story);

// Reads a saved game from save_file (opened "rb", at its start). The whole
// file is checked first; only when a header, a stack and a memory chunk were
// all taken in and agree with this story is the machine replaced (pc, the
// stack, sp, fp, frame_count and dynamic memory) and 1 returned. Otherwise
// the reasons are shown and 0 is returned with the machine as it was.
int quetzal_restore(std::FILE* save_file, gzFile story);

// ---- Dynamic memory as the "CMem" chunk holds it: each byte XORed with the
// story's original byte, a run of k unchanged bytes written as pairs
// (0, count - 1) of at most 256, a run reaching the end left out. The undo
// states are kept in the same form.

// Writes a run of unchanged bytes as pairs (0, count - 1) of at most 256.
template <class Put>
bool put_unchanged_run(std::uint32_t run, Put& put) {
  for (; run > 256; run -= 256)
    if (!put(0u) || !put(255u)) return false;
  return run == 0 || (put(0u) && put(run - 1));
}

// Compresses size bytes of memory. original() gives the story's next
// original byte (-1 on failure), put(b) takes one byte of the result (false
// on failure). Returns false when either failed.
template <class Original, class Put>
bool compress_memory(const zbyte* memory, std::uint32_t size, Original&& original, Put&& put) {
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < size; i++) {
    int u = original();
    if (u < 0) return false;
    unsigned x = memory[i] ^ static_cast<unsigned>(u);
    if (x == 0) {
      run++;
      continue;
    }
    if (!put_unchanged_run(run, put)) return false;
    run = 0;
    if (!put(x)) return false;
  }
  return true;
}

// The same result for an original held in memory (the undo states, every
// turn): unchanged stretches are passed over eight bytes at a time.
template <class Put>
bool compress_memory(const zbyte* memory, const zbyte* original, std::uint32_t size, Put&& put) {
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < size;) {
    std::uint64_t a, b;
    if (size - i >= 8 && (std::memcpy(&a, memory + i, 8), std::memcpy(&b, original + i, 8), a == b)) {
      run += 8;
      i += 8;
      continue;
    }
    unsigned x = memory[i] ^ original[i];
    i++;
    if (x == 0) {
      run++;
      continue;
    }
    if (!put_unchanged_run(run, put)) return false;
    run = 0;
    if (!put(x)) return false;
  }
  return true;
}

// How expanding compressed memory ended.
enum class expand_result { complete, failed, too_long, bogus };

// Expands length bytes of compressed memory into size bytes of memory;
// next() gives the next compressed byte and original() the story's next
// original byte (each -1 on failure). Bytes the data does not reach are the
// original's. too_long: the data describes more than size bytes (left is
// what was not read); bogus: the data ends inside a run pair. Memory is only
// complete with the result complete.
template <class Next, class Original>
expand_result expand_memory(std::uint32_t length, std::uint32_t& left, zbyte* memory, std::uint32_t size,
                            Next&& next, Original&& original) {
  std::uint32_t i = 0;
  for (left = length; left > 0;) {
    int b = next();
    if (b < 0) return expand_result::failed;
    left--;
    if (b != 0) {
      if (i >= size) return expand_result::too_long;
      int u = original();
      if (u < 0) return expand_result::failed;
      memory[i++] = static_cast<zbyte>(b ^ u);
      continue;
    }
    if (left == 0) return expand_result::bogus;
    int c = next();
    if (c < 0) return expand_result::failed;
    left--;
    for (int k = 0; k <= c && i < size; k++) {
      int u = original();
      if (u < 0) return expand_result::failed;
      memory[i++] = static_cast<zbyte>(u);
    }
  }
  while (i < size) {
    int u = original();
    if (u < 0) return expand_result::failed;
    memory[i++] = static_cast<zbyte>(u);
  }
  return expand_result::complete;
}

