// Blorb packages (Blorb 2.0.4): an IFF FORM of type IFRS holding the story's
// Z-code with its pictures, sounds and metadata. Only the Z-code and the
// story's title are taken from it.
#pragma once
#include "types.h"

// True when page (at least 12 bytes) begins an IFF FORM of type IFRS.
bool is_blorb(const zbyte* page);

// Finds the Z-code story of the Blorb that starts at story_offset in the
// opened file and makes it the story: story_offset becomes its chunk's data
// offset and story_bytes its length. The title from its metadata (IFmd
// <title>, else SNam), if it has one, becomes the banner's. Ends the program
// when the Blorb holds no Z-code story or is damaged.
void open_blorb();

// True once open_blorb has found the story.
extern bool story_in_blorb;
