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
  unsigned addr = entry + 6 + 2u * unsigned(link);
  return zword((resident_memory[addr] << 8) | resident_memory[addr + 1]);
}

// The address of the property table of the entry at entry.
[[gnu::always_inline]] inline unsigned entry_properties(zword entry, const object_layout& layout) {
  unsigned addr = entry + (layout.small ? 7u : 12u);
  return (unsigned(resident_memory[addr]) << 8) | resident_memory[addr + 1];
}

// The 16-bit address of object n's entry. Fatal when the entry does not lie
// wholly inside resident memory. Object 0 maps to the last bytes of the
// property defaults table.
zword object_address(zword n);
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
