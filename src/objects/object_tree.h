// The object tree (parent, sibling and child links) and attributes, for both
// table layouts (versions 1 to 3 and 4 and later).
#pragma once
#include <cstdint>
#include "types.h"

// Link numbers of get_object_link and set_object_link.
inline constexpr int link_parent = 0;
inline constexpr int link_sibling = 1;
inline constexpr int link_child = 2;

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
