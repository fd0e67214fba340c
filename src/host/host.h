// The host: what stands in for GEM and the DOS run-time on a POSIX machine.
// Nothing above this header knows whether the terminal or the headless back
// end is running.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- GEM: the binding layer's dispatchers hand their parameter blocks here.
// A far pointer slot of the binding layer holds a native pointer.
std::int16_t host_aes_call(std::int16_t* control, std::int16_t* global, std::int16_t* int_in,
                           std::int16_t* int_out, void** addr_in, void** addr_out);
void host_vdi_call(std::int16_t* contrl, std::int16_t* intin, std::int16_t* ptsin,
                   std::int16_t* intout, std::int16_t* ptsout);

// ---- DOS run-time services.
int dos_read_key();          // unechoed key read: the next key byte (0 then a scan code for extended keys)
bool dos_key_waiting();      // is a key ready; may wait up to one tick for one
std::uint32_t dos_ticks();   // clock ticks since program start, 18.2 per second
void dos_bell();             // BEL to the terminal; nothing headless

// True while the headless back end is running.
bool host_headless();
