// The headless back end's output: what a reader of the game would have seen,
// in order, each thing once, as UTF-8 text on standard output.
#pragma once
#include <string>

// Sends the output into text instead of standard output (nullptr: back to
// standard output), and starts the writer afresh. For tests.
void headless_capture(std::string* text);
// Sends alerts into text instead of standard error (nullptr: back). For tests.
void headless_capture_alerts(std::string* text);
// Headless, the window's cells are drawn all the same (keep) or left out
// (the default: nothing reads them). For tests that read the cells.
void headless_keep_cells(bool keep);
