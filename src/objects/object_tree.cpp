// The object tree and attributes.
#include "objects/object_tree.h"

#include "core/variables.h"
#include "machine/errors.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

inline bool small_layout() { return story_version <= 3; }

// The slow half of the attribute opcodes, for an object other than 0 whose
// entry or attribute byte lies outside resident memory: fatal.
[[noreturn]] void attribute_outside_memory(zword obj, const char* message) {
  object_address(obj);  // fatal when the entry itself lies outside
  fatal_error(message);
}

// The slow half of get_parent, get_sibling and get_child: object 0 is
// reported and has no links; any other object's entry lies outside resident
// memory.
zword link_of_object_0(zword obj, std::int16_t number, const char* report) {
  if (obj != 0) object_outside_memory();
  strictz_report(number, report);
  return 0;
}

}  // namespace

int object_entry_size() { return small_layout() ? 9 : 14; }

int property_pointer_offset() { return small_layout() ? 7 : 12; }

void object_outside_memory() { fatal_error("object_address(): Object lies outside of data area"); }

zword object_address(zword n) { return entry_address(n, story_object_layout()); }

bool object_in_table(zword n) {
  const object_layout layout = story_object_layout();
  if (n == 0 || (layout.small && n > 255)) return false;
  unsigned first = layout.origin + layout.entry_size;
  unsigned entry = layout.origin + unsigned(n) * layout.entry_size;
  if (entry + layout.entry_size > resident_size || first + layout.entry_size > resident_size) return false;
  // The entries end where the first object's property table begins, when
  // that table follows them (as every compiler lays them out).
  unsigned end = entry_properties(zword(first), layout);
  if (end > first && entry + layout.entry_size > end) return false;
  // The short name (a length in words, then the text) lies in memory.
  unsigned properties = entry_properties(zword(entry), layout);
  return properties + 2 < resident_size && properties + 1 + 2u * resident_memory[properties] <= resident_size;
}

zword get_object_link(zword entry, int link) { return entry_link(entry, link, story_object_layout()); }

namespace {

// set_object_link for a given layout.
inline void set_entry_link(zword entry, int link, zword value, const object_layout& layout) {
  if (layout.small) resident_memory[entry + 4 + link] = zbyte(value);
  else put_word_at(resident_memory + entry + 6 + 2u * unsigned(link), value);
}

// remove_object for a given layout.
void remove_from(zword obj, const object_layout& layout) {
  zword entry = entry_address(obj, layout);
  zword parent = entry_link(entry, link_parent, layout);
  if (parent == 0) return;
  zword sibling = entry_link(entry, link_sibling, layout);
  zword parent_entry = entry_address(parent, layout);
  zword child = entry_link(parent_entry, link_child, layout);
  if (child == obj) {
    set_entry_link(parent_entry, link_child, sibling, layout);
  } else {
    // Follow the chain of the parent's children to obj's elder sibling. A
    // chain that ends without reaching obj leaves nothing to unlink; one that
    // runs longer than there can be objects loops and is fatal.
    long steps = 0;
    while (child != 0) {
      zword child_entry = entry_address(child, layout);
      zword next = entry_link(child_entry, link_sibling, layout);
      if (next == obj) {
        set_entry_link(child_entry, link_sibling, sibling, layout);
        break;
      }
      child = next;
      if (++steps > 65535) fatal_error("remove_obj(): Object tree is corrupt");
    }
  }
  set_entry_link(entry, link_parent, 0, layout);
  set_entry_link(entry, link_sibling, 0, layout);
}

}  // namespace

void set_object_link(zword entry, int link, zword value) { set_entry_link(entry, link, value, story_object_layout()); }

void remove_object(zword obj) { remove_from(obj, story_object_layout()); }

void insert_object(zword obj, zword destination) {
  const object_layout layout = story_object_layout();
  remove_from(obj, layout);
  zword entry = entry_address(obj, layout);
  zword dest_entry = entry_address(destination, layout);
  set_entry_link(entry, link_parent, destination, layout);
  zword child = entry_link(dest_entry, link_child, layout);
  set_entry_link(dest_entry, link_child, obj, layout);
  if (child != 0) set_entry_link(entry, link_sibling, child, layout);
}

void z_get_parent(const zword* op, int) {
  zword parent;
  if (!object_link_fast(op[0], link_parent, story_object_layout(), parent))
    parent = link_of_object_0(op[0], 3, "@get_parent called with object 0");
  store_instruction_result(parent);
}

void z_get_sibling(const zword* op, int) {
  zword sibling;
  if (!object_link_fast(op[0], link_sibling, story_object_layout(), sibling))
    sibling = link_of_object_0(op[0], 4, "@get_sibling called with object 0");
  store_instruction_result(sibling);
  take_instruction_branch(sibling != 0);
}

void z_get_child(const zword* op, int) {
  zword child;
  if (!object_link_fast(op[0], link_child, story_object_layout(), child))
    child = link_of_object_0(op[0], 2, "@get_child called with object 0");
  store_instruction_result(child);
  take_instruction_branch(child != 0);
}

void z_jin(const zword* op, int) {
  bool in;
  if (!jin_fast(op[0], op[1], story_object_layout(), in)) {
    // Object 0 has no parent.
    link_of_object_0(op[0], 1, "@jin called with object 0");
    in = op[1] == 0;
  }
  take_instruction_branch(in);
}

void z_test_attr(const zword* op, int) {
  bool set;
  if (!test_attr_fast(op[0], op[1], story_object_layout(), set)) {
    if (op[0] != 0) attribute_outside_memory(op[0], "z_test_attr(): Attribute lies outside of data area");
    strictz_report(10, "@test_attr called with object 0");
    set = false;
  }
  take_instruction_branch(set);
}

void z_set_attr(const zword* op, int) {
  if (set_attr_fast(op[0], op[1], story_object_layout())) return;
  if (op[0] != 0) attribute_outside_memory(op[0], "z_set_attr(): Attribute lies outside of data area");
  strictz_report(9, "@set_attr called with object 0");
}

void z_clear_attr(const zword* op, int) {
  if (clear_attr_fast(op[0], op[1], story_object_layout())) return;
  if (op[0] != 0) attribute_outside_memory(op[0], "z_clear_attr(): Attribute lies outside of data area");
  strictz_report(8, "@clear_attr called with object 0");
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
