// Property tables: walking an object's properties and the property opcodes.
#pragma once
#include <cstdint>
#include "types.h"
#include "objects/object_tree.h"
#include "story/header.h"
#include "core/page_cache.h"

// The address of object obj's first property size byte (past the short name).
// Fatal when the property table does not lie inside resident memory.
zword first_property(zword obj);
// The address of the size byte after the property whose size byte is at addr.
zword next_property(zword addr);
// The number and the data length of the property whose size byte is at addr.
zbyte property_number(zword addr);
int property_length(zword addr);
// The address of the data of the property whose size byte is at addr.
zword property_data(zword addr);

// ---- The walk over a property table, for the interpreter loop and the
// routines below. Every byte of a property table is read in resident memory;
// a table that runs outside it is fatal, which also bounds every walk.
[[noreturn]] void property_outside_memory();

[[gnu::always_inline]] inline zbyte property_table_byte(unsigned addr) {
  if (addr >= resident_size) [[unlikely]] property_outside_memory();
  return resident_memory[addr];
}

// The walks come in two forms: the ones ending in _or_0 give 0 where a
// byte they need lies outside resident memory (no property size byte lies
// at address 0), for callers with their own way out; the others end the
// program there.

// The property number bits of a size byte, and the length bits of the large
// layout's second size byte: the story's property_number_mask and
// property_size_mask, as constants of the layout, so that a walk specialised
// for one layout needs no load of them.
[[gnu::always_inline]] constexpr unsigned number_mask_of(const object_layout& layout) {
  return layout.small ? 0x1F : 0x3F;
}
inline constexpr unsigned large_length_mask = 0x3F;

// The first property size byte of the entry at entry (past the short name).
[[gnu::always_inline]] inline unsigned entry_first_property_or_0(zword entry, const object_layout& layout) {
  unsigned table = entry_properties(entry, layout);
  if (table >= resident_size) [[unlikely]] return 0;
  unsigned addr = table + 1 + 2u * resident_memory[table];
  if (addr >= resident_size) [[unlikely]] return 0;
  return addr;
}

// The size byte after the property whose size byte b is at addr.
[[gnu::always_inline]] inline unsigned property_after_or_0(unsigned addr, zbyte b, const object_layout& layout) {
  unsigned next;
  if (layout.small) {
    next = addr + 2 + (b >> 5);
  } else if (b & 0x80) {
    if (addr + 1 >= resident_size) [[unlikely]] return 0;
    unsigned length = resident_memory[addr + 1] & large_length_mask;
    next = addr + 2 + (length == 0 ? 64 : length);
  } else {
    next = addr + ((b & 0x40) ? 3 : 2);
  }
  if (next >= resident_size) [[unlikely]] return 0;
  return next;
}

// From the size byte at addr on, the size byte of property n or of the
// first property numbered below it (the terminator at the latest).
[[gnu::always_inline]] inline unsigned seek_property_or_0(unsigned addr, unsigned n, const object_layout& layout) {
  // One loop for each layout, so that the walk does not test it at every property.
  if (layout.small) {
    const object_layout small{layout.origin, layout.entry_size, true};
    for (;;) {
      zbyte b = resident_memory[addr];
      if (unsigned(b & number_mask_of(small)) <= n) return addr;
      addr = property_after_or_0(addr, b, small);
      if (addr == 0) [[unlikely]] return 0;
    }
  }
  const object_layout large{layout.origin, layout.entry_size, false};
  for (;;) {
    zbyte b = resident_memory[addr];
    if (unsigned(b & number_mask_of(large)) <= n) return addr;
    addr = property_after_or_0(addr, b, large);
    if (addr == 0) [[unlikely]] return 0;
  }
}

inline unsigned entry_first_property(zword entry, const object_layout& layout) {
  unsigned addr = entry_first_property_or_0(entry, layout);
  if (addr == 0) [[unlikely]] property_outside_memory();
  return addr;
}

inline unsigned property_after(unsigned addr, zbyte b, const object_layout& layout) {
  unsigned next = property_after_or_0(addr, b, layout);
  if (next == 0) [[unlikely]] property_outside_memory();
  return next;
}

inline unsigned seek_property(unsigned addr, unsigned n, const object_layout& layout) {
  addr = seek_property_or_0(addr, n, layout);
  if (addr == 0) [[unlikely]] property_outside_memory();
  return addr;
}

// The data address of the property whose size byte b is at addr, and
// whether its data is a single byte.
[[gnu::always_inline]] inline unsigned property_value_address(unsigned addr, zbyte b, const object_layout& layout) {
  return (!layout.small && (b & 0x80)) ? addr + 2 : addr + 1;
}

[[gnu::always_inline]] inline bool property_is_byte(zbyte b, const object_layout& layout) {
  return layout.small ? (b >> 5) == 0 : (b & 0xC0) == 0;
}

// The default value of property n.
[[gnu::always_inline]] inline zword property_default_value(unsigned n) {
  unsigned addr = zword(object_table_addr + 2 * (n - 1));
  zword high = property_table_byte(addr);
  return zword((high << 8) | property_table_byte(addr + 1));
}

// The data length of a property from the size byte b before its data.
[[gnu::always_inline]] inline zword property_length_from(zbyte b, const object_layout& layout) {
  if (layout.small) return zword((b >> 5) + 1);
  if (b & 0x80) {
    zword length = b & large_length_mask;
    return length == 0 ? 64 : length;
  }
  return zword((b >> 6) + 1);
}

// ---- The work of the property opcodes, for the interpreter loop and the
// routines alike. Each fast half gives false when the object is 0 or a byte
// it needs lies outside resident memory; the routine's slow half then makes
// the report or ends in the fatal error.

// get_prop and get_prop_addr begin alike: the size byte (at addr, and its
// value) of property prop (its low byte) of object obj, or of the first
// property numbered below it.
[[gnu::always_inline]] inline bool find_property_fast(zword obj, zword prop, const object_layout& layout,
                                                      unsigned& addr, zbyte& size) {
  unsigned entry;
  if (!object_entry_fast(obj, layout, entry)) return false;
  unsigned at = entry_first_property_or_0(zword(entry), layout);
  if (at != 0) at = seek_property_or_0(at, prop & 0xFFu, layout);
  if (at == 0) [[unlikely]] return false;
  addr = at;
  size = resident_memory[at];
  return true;
}

// get_prop: the property's value, or property prop's default.
[[gnu::always_inline]] inline bool get_prop_fast(zword obj, zword prop, const object_layout& layout, zword& value) {
  unsigned addr;
  zbyte size;
  if (!find_property_fast(obj, prop, layout, addr, size)) return false;
  unsigned n = prop & 0xFFu;
  if (unsigned(size & number_mask_of(layout)) != n) {
    unsigned at = zword(object_table_addr + 2 * (n - 1));
    if (at + 1 >= resident_size) [[unlikely]] return false;
    value = resident_word(at);
    return true;
  }
  unsigned data = property_value_address(addr, size, layout);
  if (property_is_byte(size, layout)) {
    if (data >= resident_size) [[unlikely]] return false;
    value = resident_memory[data];
    return true;
  }
  if (data + 1 >= resident_size) [[unlikely]] return false;
  value = resident_word(data);
  return true;
}

// get_prop_addr: the address of the property's data, 0 when it has none.
[[gnu::always_inline]] inline bool get_prop_addr_fast(zword obj, zword prop, const object_layout& layout,
                                                      zword& value) {
  unsigned addr;
  zbyte size;
  if (!find_property_fast(obj, prop, layout, addr, size)) return false;
  value = unsigned(size & number_mask_of(layout)) == (prop & 0xFFu) ? zword(property_value_address(addr, size, layout)) : 0;
  return true;
}

// get_prop_len: the length of the property whose data is at data; 0 for
// data 0.
[[gnu::always_inline]] inline bool get_prop_len_fast(zword data, const object_layout& layout, zword& length) {
  if (data == 0) {
    length = 0;
    return true;
  }
  unsigned at = zword(data - 1);
  if (at >= resident_size) [[unlikely]] return false;
  length = property_length_from(resident_memory[at], layout);
  return true;
}

// ---- Opcodes.
void z_get_prop(const zword* op, int count);
void z_put_prop(const zword* op, int count);
void z_get_prop_addr(const zword* op, int count);
void z_get_next_prop(const zword* op, int count);
void z_get_prop_len(const zword* op, int count);
