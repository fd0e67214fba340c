// The GEM binding layer: the AES and VDI parameter arrays and blocks, one
// dispatcher per service, one small binding per GEM operation the program
// uses, the DOS services for the current drive and directory, and the
// rectangle routine. A far pointer here is a native pointer; the dispatchers
// hand the filled block to the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include "types.h"

// ---- AES arrays and parameter block.
extern std::int16_t control[5];
extern std::int16_t global[15];
extern std::int16_t int_in[16];
extern std::int16_t int_out[7];
extern void* addr_in[2];
extern void* addr_out[1];

struct aes_parameter_block {
  std::int16_t* control;
  std::int16_t* global;
  std::int16_t* int_in;
  std::int16_t* int_out;
  void** addr_in;
  void** addr_out;
};
extern aes_parameter_block aes_params;

// Three counts per AES opcode 10..131: int_in words, int_out words, addr_in
// pointers.
inline constexpr int aes_first_opcode = 10;
inline constexpr int aes_last_opcode = 131;
extern const zbyte aes_counts[(aes_last_opcode - aes_first_opcode + 1) * 3];

// ---- VDI arrays and parameter block.
extern std::int16_t contrl[12];
extern std::int16_t intin[80];
extern std::int16_t ptsin[256];
extern std::int16_t intout[45];
extern std::int16_t ptsout[12];

struct vdi_parameter_block {
  std::int16_t* contrl;
  std::int16_t* intin;
  std::int16_t* ptsin;
  std::int16_t* intout;
  std::int16_t* ptsout;
};
extern vdi_parameter_block vdi_params;
extern vdi_parameter_block* vdi_params_address;  // what the dispatcher hands over

// ---- Dispatchers.
std::int16_t aes_call(std::int16_t opcode);
void vdi_call();

// ---- AES functions.
std::int16_t appl_init();
std::int16_t appl_exit();
std::int16_t form_alert(std::int16_t default_button, const char* text);
std::int16_t graf_handle(std::int16_t* char_width, std::int16_t* char_height, std::int16_t* box_width,
                         std::int16_t* box_height);
std::int16_t graf_mouse(std::int16_t mode, void* form);
// path and name are updated in place; both hold at least host_name_size
// (PATH_MAX) bytes. *button is 0 after Cancel.
std::int16_t fsel_input(char* path, char* name, std::int16_t* button);
std::int16_t wind_create(std::int16_t kind, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);
std::int16_t wind_open(std::int16_t handle, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);
std::int16_t wind_close(std::int16_t handle);
std::int16_t wind_get(std::int16_t handle, std::int16_t field, std::int16_t* x, std::int16_t* y,
                      std::int16_t* w, std::int16_t* h);
// The offset and segment words of field 2's title are one native pointer here.
std::int16_t wind_set(std::int16_t handle, std::int16_t field, const void* address, std::int16_t c,
                      std::int16_t d);

// GEM's numbers that the program uses.
inline constexpr std::int16_t wind_kind_title = 1;   // a title bar and nothing else
inline constexpr std::int16_t wf_name = 2;           // wind_set: the title
inline constexpr std::int16_t wf_workxywh = 4;       // wind_get: the work area
inline constexpr std::int16_t wf_currxywh = 5;       // wind_get: the outer rectangle
inline constexpr std::int16_t m_off = 256;           // graf_mouse: hide the pointer
inline constexpr std::int16_t m_on = 257;            // graf_mouse: show it

// ---- VDI functions.
// The text's characters are Unicode characters of the Basic Multilingual
// Plane, one intin word each, as GEM's 16-bit character words carry them.
void v_gtext(std::int16_t handle, std::int16_t x, std::int16_t y, const char16_t* string);
void vsl_type(std::int16_t handle, std::int16_t style);
void vsl_color(std::int16_t handle, std::int16_t index);
void vst_color(std::int16_t handle, std::int16_t index);
void vsf_interior(std::int16_t handle, std::int16_t style);
void vsf_color(std::int16_t handle, std::int16_t index);
// Sets pen index to red, green and blue (0..1000 each).
void vs_color(std::int16_t handle, std::int16_t index, const std::int16_t* rgb);
void vswr_mode(std::int16_t handle, std::int16_t mode);
void v_curaddress(std::int16_t handle, std::int16_t row, std::int16_t column);
void v_rmcur(std::int16_t handle);
void vst_effects(std::int16_t handle, std::int16_t effects);
void vr_recfl(std::int16_t handle, std::int16_t* corners);
void vs_clip(std::int16_t handle, std::int16_t flag, std::int16_t* corners);

// ---- DOS services.
// The current drive: 0 (there are no drive letters here).
std::int16_t dos_current_drive();
// The current directory of drive (1 for the first), without drive and leading
// "/", NUL-terminated in buffer (size bytes). Non-zero on success.
std::int16_t dos_current_directory(std::int16_t drive, char* buffer, std::size_t size);

// ---- Rectangles: x, y, width, height to inclusive corners x1, y1, x2, y2.
void rect_to_corners(const std::int16_t* rectangle, std::int16_t* corners);

// 1 when GEM is there; here it always is. Not called by the program.
std::int16_t gem_present();
