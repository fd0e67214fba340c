// Property tables and the property opcodes.
#include "objects/properties.h"

#include "core/variables.h"
#include "objects/object_tree.h"
#include "machine/errors.h"
#include "story/header.h"
#include "core/page_cache.h"

namespace {

// Takes the full 32-bit address, so data + 1 is checked without wrapping. The walk has only proved
// that the size byte lies in resident memory; the data after it may not.
void write_table_byte(std::uint32_t addr, zbyte value) {
  if (addr >= resident_size) fatal_error("store_property(): Property lies outside of data area");
  resident_memory[addr] = value;
}

// The size byte of property n of obj, or of the first property numbered
// below n (the terminator at the latest).
unsigned find_property(zword obj, unsigned n, const object_layout& layout) {
  return seek_property(entry_first_property(entry_address(obj, layout), layout), n, layout);
}

// The slow half of get_prop and get_prop_addr: object 0 is reported and
// has no properties; for any other object its entry or a byte of its
// property table lies outside resident memory.
zword property_of_object_0(zword obj, std::int16_t number, const char* report) {
  // Neither call in this branch lets a nonzero object reach the report below, as
  // property_outside_memory() does not return.
  if (obj != 0) {
    object_address(obj);  // fatal when the entry itself lies outside
    property_outside_memory();
  }
  strictz_report(number, report);
  return 0;
}

}  // namespace

void property_outside_memory() { fatal_error("load_property(): Property lies outside of data area"); }

zword first_property(zword obj) {
  object_layout layout = story_object_layout();
  return zword(entry_first_property(entry_address(obj, layout), layout));
}

zbyte property_number(zword addr) { return property_table_byte(addr) & property_number_mask; }

// Measures the gap between the data and the next size byte. In the large layout a size byte of
// 0x45 at addr puts the data at addr + 1 and the next property at addr + 3, giving 2. The next
// size byte must therefore be resident too, or the call is fatal.
int property_length(zword addr) {
  object_layout layout = story_object_layout();
  zbyte b = property_table_byte(addr);
  return int(property_after(addr, b, layout) - property_value_address(addr, b, layout));
}

zword property_data(zword addr) {
  return zword(property_value_address(addr, property_table_byte(addr), story_object_layout()));
}

zword next_property(zword addr) {
  return zword(property_after(addr, property_table_byte(addr), story_object_layout()));
}

void z_get_prop(const zword* op, int) {
  zword value;
  if (!get_prop_fast(op[0], op[1], story_object_layout(), value))
    value = property_of_object_0(op[0], 6, "@get_prop called with object 0");
  store_instruction_result(value);
}

void z_put_prop(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(7, "@put_prop called with object 0");
    return;
  }
  object_layout layout = story_object_layout();
  unsigned addr = find_property(op[0], op[1], layout);
  zbyte b = resident_memory[addr];
  // The walk stops at the first number not above op[1], so a missing property shows up only here.
  // The whole word is compared, whereas get_prop looks at the low byte alone.
  if (unsigned(b & property_number_mask) != op[1]) fatal_error("store_property(): No such property");
  std::uint32_t data = property_value_address(addr, b, layout);
  if (property_is_byte(b, layout)) {
    write_table_byte(data, zbyte(op[2]));
  } else {
    // Low byte first: if the word straddles the end of resident memory, this write is fatal before
    // anything has changed. Longer properties have only their first two bytes set.
    write_table_byte(data + 1, zbyte(op[2]));
    write_table_byte(data, zbyte(op[2] >> 8));
  }
}

void z_get_prop_addr(const zword* op, int) {
  zword value;
  // A property the object lacks is a success with value 0, not a reason to take the slow half.
  if (!get_prop_addr_fast(op[0], op[1], story_object_layout(), value))
    value = property_of_object_0(op[0], 5, "@get_prop_addr called with object 0");
  store_instruction_result(value);
}

void z_get_next_prop(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(14, "@get_next_prop called with object 0");
    store_instruction_result(0);
    return;
  }
  object_layout layout = story_object_layout();
  unsigned n = op[1] & 0xFF;
  unsigned addr = entry_first_property(entry_address(op[0], layout), layout);
  // Number 0 asks for the first property, so the search is skipped.
  if (n != 0) {
    addr = seek_property(addr, n, layout);
    zbyte b = resident_memory[addr];
    if (unsigned(b & property_number_mask) != n) fatal_error("load_next_property(): No such property");
    addr = property_after(addr, b, layout);
  }
  // At the terminator the number is 0, which tells the story the list has ended.
  store_instruction_result(resident_memory[addr] & property_number_mask);
}

void z_get_prop_len(const zword* op, int) {
  zword length;
  // Only the byte before the data is consulted: in the large layout 0x85 gives 5, and 0x80 gives
  // 64.
  if (!get_prop_len_fast(op[0], story_object_layout(), length)) property_outside_memory();
  store_instruction_result(length);
}
