// The program's entry: start-up, one story played to its end, and shutdown.
#include "startup/dispatch.h"
#include "gem/text_screen.h"
#include "host/host.h"
#include "screen/transcript.h"
#include "startup/options.h"
#include "story/header.h"
#include "core/page_cache.h"
#include "savefiles/restart.h"
#include "text/output.h"
#include "story/story_file.h"

int main(int argc, char** argv) {
  // Start-up. Each step ends the program itself when it cannot go on.
  host_claim_standard_streams();  // before any file takes descriptor 0, 1 or 2
  process_arguments(argc, argv);  // settings, then the story file opened
  read_story_header(1, 8);
  initialize_screen();
  load_cache();
  start_story();
  interpret();

  // Shutdown. The transcript bit lives in story memory, so the transcript is
  // closed before that memory goes.
  stop_transcript();
  new_line();  // the last line written out
  free_story_memory();
  close_story_file();
  reset_screen();
  exit_after_key(0);
}
