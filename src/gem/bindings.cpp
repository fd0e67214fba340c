// The GEM binding layer. Each binding moves its arguments into the parameter
// arrays, calls its dispatcher and moves the results back out; it checks
// nothing. The dispatchers hand the parameter block to the host.
#include "gem/bindings.h"

#include <cstring>
#include "host/host.h"

// Turns ordinary function calls into GEM parameter blocks: a binding fills the shared global
// arrays, aes_call or vdi_call passes them to the host, and results are picked out of int_out
// afterwards. For the AES, aes_call adds the counts from a table; the VDI bindings write their own
// counts into contrl. Since calls share the same arrays, a result must be copied out before the
// next call, and a slot that a binding leaves alone still holds what an earlier call put there.
std::int16_t control[5];
std::int16_t global[15];
std::int16_t int_in[16];
std::int16_t int_out[7];
void* addr_in[2];
void* addr_out[1];
aes_parameter_block aes_params = {control, global, int_in, int_out, addr_in, addr_out};

// The bindings fill contrl[0] with the opcode, [1] with the number of points in ptsin (two words
// each), [3] with the number of words in intin, [5] with the escape's own number and [6] with the
// handle.
std::int16_t contrl[12];
std::int16_t intin[80];
std::int16_t ptsin[256];
std::int16_t intout[45];
std::int16_t ptsout[12];
vdi_parameter_block vdi_params = {contrl, intin, ptsin, intout, ptsout};
// vdi_call reaches the arrays through this pointer, so a changed member of vdi_params takes effect
// at the next call.
vdi_parameter_block* vdi_params_address = &vdi_params;

// The rows of the functions the program calls; every other opcode has three
// zeros, since nothing calls it.
const zbyte aes_counts[(aes_last_opcode - aes_first_opcode + 1) * 3] = {
    0, 1, 0,  // 10 appl_init
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 11..14
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 15..18
    0, 1, 0,  // 19 appl_exit
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20..23
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 24..27
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 28..31
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 32..35
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 36..39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40..43
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 44..47
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48..51
    1, 1, 1,  // 52 form_alert
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 53..56
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 57..60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 61..64
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 65..68
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 69..72
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 73..76
    0, 5, 0,  // 77 graf_handle
    1, 1, 1,  // 78 graf_mouse
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 79..82
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 83..86
    0, 0, 0, 0, 0, 0, 0, 0, 0,  // 87..89
    0, 2, 2,  // 90 fsel_input
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 91..94
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 95..98
    0, 0, 0,  // 99
    5, 1, 0,  // 100 wind_create
    5, 1, 0,  // 101 wind_open
    1, 1, 0,  // 102 wind_close
    0, 0, 0,  // 103
    2, 5, 0,  // 104 wind_get
    6, 1, 0,  // 105 wind_set
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 106..109
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 110..113
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 114..117
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 118..121
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 122..125
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 126..129
    0, 0, 0, 0, 0, 0,  // 130..131
};
// 122 opcodes (10 to 131) of three one-byte counts make 366. This checks the size only: a row left
// out would shift the rows after it and leave zeros at the end, so keep the rows in opcode order.
static_assert(sizeof(aes_counts) == 366);

std::int16_t aes_call(std::int16_t opcode) {
  control[0] = opcode;
  if (opcode >= aes_first_opcode && opcode <= aes_last_opcode) {
    // For form_alert, (52 - 10) * 3 = 126, so its counts are entries 126 to 128.
    const zbyte* row = &aes_counts[(opcode - aes_first_opcode) * 3];
    control[1] = row[0];
    control[2] = row[1];
    control[3] = row[2];
  } else {
    // An opcode outside the table is still dispatched, with zero counts, instead of indexing past
    // the table.
    control[1] = control[2] = control[3] = 0;
  }
  // The count of addr_out pointers; no binding here reads addr_out.
  control[4] = 0;
  host_aes_call(aes_params.control, aes_params.global, aes_params.int_in, aes_params.int_out,
                aes_params.addr_in, aes_params.addr_out);
  // The first output word is the function's return value. Further results stay in int_out for the
  // binding to copy.
  return int_out[0];
}

void vdi_call() {
  vdi_parameter_block* block = vdi_params_address;
  host_vdi_call(block->contrl, block->intin, block->ptsin, block->intout, block->ptsout);
}

// ---- AES bindings.

std::int16_t appl_init() { return aes_call(10); }

std::int16_t appl_exit() { return aes_call(19); }

std::int16_t form_alert(std::int16_t default_button, const char* text) {
  int_in[0] = default_button;
  // The cast only fits the pointer to addr_in's element type; the text itself is not copied here.
  addr_in[0] = const_cast<char*>(text);
  return aes_call(52);
}

std::int16_t graf_handle(std::int16_t* char_width, std::int16_t* char_height, std::int16_t* box_width,
                         std::int16_t* box_height) {
  // The handle comes from int_out[0], so the four sizes start at int_out[1]. They are written
  // whatever the call returned, so no pointer may be null.
  std::int16_t handle = aes_call(77);
  *char_width = int_out[1];
  *char_height = int_out[2];
  *box_width = int_out[3];
  *box_height = int_out[4];
  return handle;
}

std::int16_t graf_mouse(std::int16_t mode, void* form) {
  int_in[0] = mode;
  // Set for every mode, even m_off and m_on, so that no pointer from an earlier call is left in
  // the slot.
  addr_in[0] = form;
  return aes_call(78);
}

std::int16_t fsel_input(char* path, char* name, std::int16_t* button) {
  addr_in[0] = path;
  addr_in[1] = name;
  // The host gets the caller's own buffers, so edits to path and name need no copying back; only
  // the button has to be fetched from int_out.
  std::int16_t result = aes_call(90);
  *button = int_out[1];
  return result;
}

std::int16_t wind_create(std::int16_t kind, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
  int_in[0] = kind;
  int_in[1] = x;
  int_in[2] = y;
  int_in[3] = w;
  int_in[4] = h;
  return aes_call(100);
}

std::int16_t wind_open(std::int16_t handle, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
  int_in[0] = handle;
  int_in[1] = x;
  int_in[2] = y;
  int_in[3] = w;
  int_in[4] = h;
  return aes_call(101);
}

std::int16_t wind_close(std::int16_t handle) {
  int_in[0] = handle;
  return aes_call(102);
}

std::int16_t wind_get(std::int16_t handle, std::int16_t field, std::int16_t* x, std::int16_t* y,
                      std::int16_t* w, std::int16_t* h) {
  // What comes back depends on field: wf_workxywh and wf_currxywh give a rectangle. All four
  // outputs are written in any case.
  int_in[0] = handle;
  int_in[1] = field;
  std::int16_t result = aes_call(104);
  *x = int_out[1];
  *y = int_out[2];
  *w = int_out[3];
  *h = int_out[4];
  return result;
}

std::int16_t wind_set(std::int16_t handle, std::int16_t field, const void* address, std::int16_t c,
                      std::int16_t d) {
  // The title's offset and segment words become one native pointer, kept in
  // the layer's first address slot where the host reads it.
  int_in[0] = handle;
  int_in[1] = field;
  // Clears the two words that the address would have filled; otherwise they would keep older
  // values, such as the y and w of a wind_open.
  int_in[2] = 0;
  int_in[3] = 0;
  int_in[4] = c;
  int_in[5] = d;
  addr_in[0] = const_cast<void*>(address);
  return aes_call(105);
}

// ---- VDI bindings.

namespace {
// The shared form of the calls that take one intin word and no points. The zero in contrl[1]
// matters because vr_recfl and vs_clip leave a 2 there.
void vdi_simple(std::int16_t opcode, std::int16_t handle, std::int16_t value) {
  contrl[0] = opcode;
  contrl[1] = 0;
  contrl[3] = 1;
  contrl[6] = handle;
  intin[0] = value;
  vdi_call();
}

// Passes a caller's corner array as ptsin for one call, then points the block
// back at the layer's own array.
void vdi_with_corners(std::int16_t* corners) {
  vdi_params.ptsin = corners;
  vdi_call();
  // Without this, the next v_gtext would put its position into the layer's ptsin while the block
  // still pointed at the caller's array, which may be gone by then.
  vdi_params.ptsin = ptsin;
}
}  // namespace

void v_gtext(std::int16_t handle, std::int16_t x, std::int16_t y, const char16_t* string) {
  int count = 0;
  // intin holds 80 words, one character each: a longer string is cut there.
  while (string[count] != 0 && count < static_cast<int>(sizeof(intin) / sizeof(intin[0]))) {
    // The cast keeps the 16 bits: 0xFFFD is stored as -3.
    intin[count] = static_cast<std::int16_t>(string[count]);
    count++;
  }
  // The length travels here, as no terminator is stored: 100 characters give a count of 80.
  contrl[0] = 8;
  contrl[1] = 1;
  contrl[3] = static_cast<std::int16_t>(count);
  contrl[6] = handle;
  ptsin[0] = x;
  ptsin[1] = y;
  vdi_call();
}

// The VDI's escapes (opcode 5): the alpha cursor placed at a cell (row and
// column from 1) or taken away.
void v_curaddress(std::int16_t handle, std::int16_t row, std::int16_t column) {
  contrl[0] = 5;
  contrl[1] = 0;
  contrl[3] = 2;
  // Opcode 5 covers all escapes, and this word selects which one. Other bindings leave it
  // untouched, so each escape must set it.
  contrl[5] = 11;
  contrl[6] = handle;
  intin[0] = row;
  intin[1] = column;
  vdi_call();
}

void v_rmcur(std::int16_t handle) {
  contrl[0] = 5;
  contrl[1] = 0;
  contrl[3] = 0;
  contrl[5] = 17;
  contrl[6] = handle;
  vdi_call();
}

void vsl_type(std::int16_t handle, std::int16_t style) { vdi_simple(15, handle, style); }
void vsl_color(std::int16_t handle, std::int16_t index) { vdi_simple(17, handle, index); }
void vst_color(std::int16_t handle, std::int16_t index) { vdi_simple(22, handle, index); }
void vsf_interior(std::int16_t handle, std::int16_t style) { vdi_simple(23, handle, style); }
void vsf_color(std::int16_t handle, std::int16_t index) { vdi_simple(25, handle, index); }
void vswr_mode(std::int16_t handle, std::int16_t mode) { vdi_simple(32, handle, mode); }

void vs_color(std::int16_t handle, std::int16_t index, const std::int16_t* rgb) {
  contrl[0] = 14;
  contrl[1] = 0;
  contrl[3] = 4;
  contrl[6] = handle;
  intin[0] = index;
  // rgb must hold three words; with the index in front they make the four announced in contrl[3].
  for (int i = 0; i < 3; i++) intin[1 + i] = rgb[i];
  vdi_call();
}
void vst_effects(std::int16_t handle, std::int16_t effects) { vdi_simple(106, handle, effects); }

void vr_recfl(std::int16_t handle, std::int16_t* corners) {
  contrl[0] = 114;
  // Two points, hence four words in corners: x1, y1, x2, y2, as rect_to_corners makes them.
  contrl[1] = 2;
  contrl[3] = 0;
  contrl[6] = handle;
  vdi_with_corners(corners);
}

void vs_clip(std::int16_t handle, std::int16_t flag, std::int16_t* corners) {
  contrl[0] = 129;
  contrl[1] = 2;
  contrl[3] = 1;
  contrl[6] = handle;
  intin[0] = flag;
  // The corners are handed over whatever flag is, so the caller passes an array of four words even
  // when turning clipping off.
  vdi_with_corners(corners);
}

// ---- DOS services.

std::int16_t dos_current_drive() { return 0; }

std::int16_t dos_current_directory(std::int16_t drive, char* buffer, std::size_t size) {
  (void)drive;  // one file system, no drives
  return host_current_directory(buffer, size) ? 1 : 0;
}

// ---- Rectangles.

void rect_to_corners(const std::int16_t* rectangle, std::int16_t* corners) {
  corners[0] = rectangle[0];
  corners[1] = rectangle[1];
  // The last column still inside: x 10 and width 100 give 109, and y 20 with height 50 gives 69
  // below. A width of 0 puts x2 one left of x1.
  corners[2] = static_cast<std::int16_t>(rectangle[0] + rectangle[2] - 1);
  corners[3] = static_cast<std::int16_t>(rectangle[1] + rectangle[3] - 1);
}

std::int16_t gem_present() { return 1; }
