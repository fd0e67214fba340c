// Saved games in the Quetzal format: an IFF form of type "IFZS" with a header
// chunk naming the story ("IFhd"), dynamic memory compressed against the
// story file ("CMem") and the evaluation stack with its routine frames
// ("Stks"). The reader also takes "UMem" (uncompressed memory) and prints
// "ANNO" chunks; it skips every other chunk.
#pragma once
#include <cstdio>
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
