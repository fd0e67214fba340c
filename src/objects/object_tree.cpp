// The object tree and attributes.
#include "objects/object_tree.h"

#include "core/variables.h"
#include "machine/errors.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

inline bool small_layout() { return story_version <= 3; }

// The byte holding attribute attr of object obj, checked against resident
// memory (attribute numbers are not limited to the attribute bytes).
zword attribute_byte(zword obj, zword attr, const char* message) {
  std::uint32_t addr = std::uint32_t(object_address(obj)) + attr / 8;
  if (addr >= resident_size) fatal_error(message);
  return zword(addr);
}

inline zbyte attribute_mask(zword attr) { return zbyte(0x80 >> (attr & 7)); }

}  // namespace

int object_entry_size() { return small_layout() ? 9 : 14; }

int property_pointer_offset() { return small_layout() ? 7 : 12; }

void object_outside_memory() { fatal_error("object_address(): Object lies outside of data area"); }

zword object_address(zword n) { return entry_address(n, story_object_layout()); }

zword get_object_link(zword entry, int link) { return entry_link(entry, link, story_object_layout()); }

void set_object_link(zword entry, int link, zword value) {
  if (small_layout()) {
    resident_memory[entry + 4 + link] = zbyte(value);
  } else {
    std::uint32_t addr = entry + 6 + 2u * unsigned(link);
    resident_memory[addr] = zbyte(value >> 8);
    resident_memory[addr + 1] = zbyte(value);
  }
}

void remove_object(zword obj) {
  zword entry = object_address(obj);
  zword parent = get_object_link(entry, link_parent);
  if (parent == 0) return;
  zword sibling = get_object_link(entry, link_sibling);
  zword parent_entry = object_address(parent);
  zword child = get_object_link(parent_entry, link_child);
  if (child == obj) {
    set_object_link(parent_entry, link_child, sibling);
  } else {
    // Follow the chain of the parent's children to obj's elder sibling. A
    // chain that ends without reaching obj leaves nothing to unlink; one that
    // runs longer than there can be objects loops and is fatal.
    long steps = 0;
    while (child != 0) {
      zword child_entry = object_address(child);
      zword next = get_object_link(child_entry, link_sibling);
      if (next == obj) {
        set_object_link(child_entry, link_sibling, sibling);
        break;
      }
      child = next;
      if (++steps > 65535) fatal_error("remove_obj(): Object tree is corrupt");
    }
  }
  set_object_link(entry, link_parent, 0);
  set_object_link(entry, link_sibling, 0);
}

void insert_object(zword obj, zword destination) {
  remove_object(obj);
  zword entry = object_address(obj);
  zword dest_entry = object_address(destination);
  set_object_link(entry, link_parent, destination);
  zword child = get_object_link(dest_entry, link_child);
  set_object_link(dest_entry, link_child, obj);
  if (child != 0) set_object_link(entry, link_sibling, child);
}

void z_get_parent(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(3, "@get_parent called with object 0");
    store_instruction_result(0);
    return;
  }
  store_instruction_result(get_object_link(object_address(op[0]), link_parent));
}

void z_get_sibling(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(4, "@get_sibling called with object 0");
    store_instruction_result(0);
    take_instruction_branch(0);
    return;
  }
  zword sibling = get_object_link(object_address(op[0]), link_sibling);
  store_instruction_result(sibling);
  take_instruction_branch(sibling != 0);
}

void z_get_child(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(2, "@get_child called with object 0");
    store_instruction_result(0);
    take_instruction_branch(0);
    return;
  }
  zword child = get_object_link(object_address(op[0]), link_child);
  store_instruction_result(child);
  take_instruction_branch(child != 0);
}

void z_jin(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(1, "@jin called with object 0");
    take_instruction_branch(op[1] == 0);
    return;
  }
  take_instruction_branch(get_object_link(object_address(op[0]), link_parent) == op[1]);
}

void z_test_attr(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(10, "@test_attr called with object 0");
    take_instruction_branch(0);
    return;
  }
  zword addr = attribute_byte(op[0], op[1], "z_test_attr(): Attribute lies outside of data area");
  take_instruction_branch((resident_memory[addr] & attribute_mask(op[1])) != 0);
}

void z_set_attr(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(9, "@set_attr called with object 0");
    return;
  }
  zword addr = attribute_byte(op[0], op[1], "z_set_attr(): Attribute lies outside of data area");
  resident_memory[addr] |= attribute_mask(op[1]);
}

void z_clear_attr(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(8, "@clear_attr called with object 0");
    return;
  }
  zword addr = attribute_byte(op[0], op[1], "z_clear_attr(): Attribute lies outside of data area");
  resident_memory[addr] &= zbyte(~attribute_mask(op[1]));
}

void z_remove_obj(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(13, "@remove_obj called with object 0");
    return;
  }
  remove_object(op[0]);
}

// Moves involving object 0 make their reports and change nothing: object
// 0's entry would be the end of the property defaults table.
void z_insert_obj(const zword* op, int) {
  if (op[0] == 0) strictz_report(11, "@insert_obj called moving object 0");
  if (op[1] == 0) strictz_report(12, "@insert_obj called moving into object 0");
  if (op[0] == 0) {
    strictz_report(13, "@remove_obj called with object 0");
    return;
  }
  if (op[1] == 0) return;
  insert_object(op[0], op[1]);
}
