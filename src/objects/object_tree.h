// The object tree (parent, sibling and child links) and attributes, for both
// table layouts (versions 1 to 3 and 4 and later).
#pragma once
#include <cstdint>
#include "types.h"
#include "story/header.h"
#include "core/page_cache.h"

// Link numbers of get_object_link and set_object_link.
inline constexpr int link_parent = 0;
inline constexpr int link_sibling = 1;
inline constexpr int link_child = 2;

// Where the entries of the object table lie and how they hold their links,
// for the story's version: entry n at (origin + n * entry_size) mod 65536;
// in the small layout (versions 1 to 3) one-byte links at entry + 4 .. 6 and
// the property table address at entry + 7, otherwise two-byte links at
// entry + 6 .. 11 and the property table address at entry + 12.
struct object_layout {
  unsigned origin;
  unsigned entry_size;
  bool small;
};

inline object_layout story_object_layout() {
  bool small = story_version <= 3;
  // Entry 1 follows the property defaults (31 or 63 words).
  return {unsigned(object_table_addr) + (small ? 62u - 9u : 126u - 14u), small ? 9u : 14u, small};
}

[[noreturn]] void object_outside_memory();

// object_address for a given layout.
[[gnu::always_inline]] inline zword entry_address(zword n, const object_layout& layout) {
  unsigned addr = (layout.origin + unsigned(n) * layout.entry_size) & 0xFFFF;
  if (addr + layout.entry_size > resident_size) [[unlikely]] object_outside_memory();
  return zword(addr);
}

// get_object_link for a given layout.
[[gnu::always_inline]] inline zword entry_link(zword entry, int link, const object_layout& layout) {
  if (layout.small) return resident_memory[entry + 4 + link];
  return word_at(resident_memory + entry + 6 + 2u * unsigned(link));
}

// The address of the property table of the entry at entry.
[[gnu::always_inline]] inline unsigned entry_properties(zword entry, const object_layout& layout) {
  return word_at(resident_memory + entry + (layout.small ? 7u : 12u));
}

// ---- The work of the object opcodes, for the interpreter loop and the
// routines alike. Each fast half gives false, having changed nothing, when
// the object is 0 or its entry (or the attribute's byte) does not lie in
// resident memory; the routine's slow half then makes the report or ends in
// the fatal error.

// The entry of object obj.
[[gnu::always_inline]] inline bool object_entry_fast(zword obj, const object_layout& layout, unsigned& entry) {
  unsigned addr = (layout.origin + unsigned(obj) * layout.entry_size) & 0xFFFF;
  if (obj == 0 || addr + layout.entry_size > resident_size) [[unlikely]] return false;
  entry = addr;
  return true;
}

// The byte of object obj that holds attribute attr (attribute numbers are
// not limited to the attribute bytes), and the attribute's bit in it.
[[gnu::always_inline]] inline bool attribute_byte_fast(zword obj, zword attr, const object_layout& layout,
                                                       unsigned& addr) {
  unsigned entry;
  if (!object_entry_fast(obj, layout, entry)) return false;
  addr = entry + attr / 8u;
  return addr < resident_size;
}
[[gnu::always_inline]] inline zbyte attribute_mask(zword attr) { return zbyte(0x80 >> (attr & 7)); }

// get_parent, get_sibling and get_child: link of object obj.
[[gnu::always_inline]] inline bool object_link_fast(zword obj, int link, const object_layout& layout, zword& value) {
  unsigned entry;
  if (!object_entry_fast(obj, layout, entry)) return false;
  value = entry_link(zword(entry), link, layout);
  return true;
}

// jin: whether object obj's parent is parent.
[[gnu::always_inline]] inline bool jin_fast(zword obj, zword parent, const object_layout& layout, bool& in) {
  zword link;
  if (!object_link_fast(obj, link_parent, layout, link)) return false;
  in = link == parent;
  return true;
}

[[gnu::always_inline]] inline bool test_attr_fast(zword obj, zword attr, const object_layout& layout, bool& set) {
  unsigned addr;
  if (!attribute_byte_fast(obj, attr, layout, addr)) return false;
  set = (resident_memory[addr] & attribute_mask(attr)) != 0;
  return true;
}

[[gnu::always_inline]] inline bool set_attr_fast(zword obj, zword attr, const object_layout& layout) {
  unsigned addr;
  if (!attribute_byte_fast(obj, attr, layout, addr)) return false;
  resident_memory[addr] = zbyte(resident_memory[addr] | attribute_mask(attr));
  return true;
}

[[gnu::always_inline]] inline bool clear_attr_fast(zword obj, zword attr, const object_layout& layout) {
  unsigned addr;
  if (!attribute_byte_fast(obj, attr, layout, addr)) return false;
  resident_memory[addr] = zbyte(resident_memory[addr] & ~attribute_mask(attr));
  return true;
}

// The 16-bit address of object n's entry. Fatal when the entry does not lie
// wholly inside resident memory. Object 0 maps to the last bytes of the
// property defaults table.
zword object_address(zword n);
// Whether n names an entry of the object table whose short name lies in
// story memory (for the status line, which must not fail on a bad global).
bool object_in_table(zword n);
// The size of an object entry (9 or 14) and the offset of its property table
// address (7 or 12), for the story's version.
int object_entry_size();
int property_pointer_offset();
// Link (link_parent, link_sibling, link_child) of the entry at entry.
zword get_object_link(zword entry, int link);
void set_object_link(zword entry, int link, zword value);

// The tree moves, for an object other than 0.
void remove_object(zword obj);
void insert_object(zword obj, zword destination);

// ---- Opcodes.
void z_get_parent(const zword* op, int count);
void z_get_sibling(const zword* op, int count);
void z_get_child(const zword* op, int count);
void z_jin(const zword* op, int count);
void z_test_attr(const zword* op, int count);
void z_set_attr(const zword* op, int count);
void z_clear_attr(const zword* op, int count);
void z_remove_obj(const zword* op, int count);
void z_insert_obj(const zword* op, int count);
