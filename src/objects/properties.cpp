// Property tables and the property opcodes.
#include "objects/properties.h"

#include "core/variables.h"
#include "objects/object_tree.h"
#include "startup/errors.h"
#include "story/header.h"
#include "story/page_cache.h"

namespace {

// Every byte of a property table is read and written in resident memory;
// a table that runs outside it is fatal, which also bounds every walk.
zbyte table_byte(std::uint32_t addr) {
  if (addr >= resident_size) fatal_error("load_property(): Property lies outside of data area");
  return resident_memory[addr];
}

zword table_word(std::uint32_t addr) {
  zword high = table_byte(addr);
  return zword((high << 8) | table_byte(addr + 1));
}

void write_table_byte(std::uint32_t addr, zbyte value) {
  if (addr >= resident_size) fatal_error("store_property(): Property lies outside of data area");
  resident_memory[addr] = value;
}

inline bool small_layout() { return story_version <= 3; }

// True when the property at addr has a one-byte header giving length 1.
bool short_property(zword addr) {
  zbyte b = table_byte(addr);
  if (small_layout()) return (b >> 5) == 0;
  return (b & 0xC0) == 0;
}

// The size byte of property n of obj, or of the first property numbered
// below n (the terminator at the latest).
zword find_property(zword obj, unsigned n) {
  zword addr = first_property(obj);
  while (property_number(addr) > n) addr = next_property(addr);
  return addr;
}

zword property_default(unsigned n) {
  return table_word(zword(object_table_addr + 2 * (n - 1)));
}

}  // namespace

zword first_property(zword obj) {
  zword entry = object_address(obj);
  std::uint32_t table = table_word(std::uint32_t(entry) + property_pointer_offset());
  std::uint32_t addr = table + 1 + 2u * table_byte(table);
  if (addr >= resident_size) fatal_error("load_property(): Property lies outside of data area");
  return zword(addr);
}

zbyte property_number(zword addr) { return table_byte(addr) & property_number_mask; }

int property_length(zword addr) {
  zbyte b = table_byte(addr);
  if (small_layout()) return (b >> 5) + 1;
  if (b & 0x80) {
    int length = table_byte(std::uint32_t(addr) + 1) & property_size_mask;
    return length == 0 ? 64 : length;
  }
  return (b & 0x40) ? 2 : 1;
}

zword property_data(zword addr) {
  if (!small_layout() && (table_byte(addr) & 0x80)) return zword(addr + 2);
  return zword(addr + 1);
}

zword next_property(zword addr) {
  std::uint32_t next = std::uint32_t(property_data(addr)) + property_length(addr);
  if (next >= resident_size) fatal_error("load_property(): Property lies outside of data area");
  return zword(next);
}

void z_get_prop(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(6, "@get_prop called with object 0");
    store_instruction_result(0);
    return;
  }
  unsigned n = op[1] & 0xFF;
  zword addr = find_property(op[0], n);
  if (property_number(addr) != n) {
    store_instruction_result(property_default(n));
  } else if (short_property(addr)) {
    store_instruction_result(table_byte(property_data(addr)));
  } else {
    store_instruction_result(table_word(property_data(addr)));
  }
}

void z_put_prop(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(7, "@put_prop called with object 0");
    return;
  }
  zword addr = find_property(op[0], op[1]);
  if (property_number(addr) != op[1]) fatal_error("store_property(): No such property");
  std::uint32_t data = property_data(addr);
  if (short_property(addr)) {
    write_table_byte(data, zbyte(op[2]));
  } else {
    write_table_byte(data + 1, zbyte(op[2]));
    write_table_byte(data, zbyte(op[2] >> 8));
  }
}

void z_get_prop_addr(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(5, "@get_prop_addr called with object 0");
    store_instruction_result(0);
    return;
  }
  unsigned n = op[1] & 0xFF;
  zword addr = find_property(op[0], n);
  store_instruction_result(property_number(addr) == n ? property_data(addr) : 0);
}

void z_get_next_prop(const zword* op, int) {
  if (op[0] == 0) {
    strictz_report(14, "@get_next_prop called with object 0");
    store_instruction_result(0);
    return;
  }
  unsigned n = op[1] & 0xFF;
  zword addr = first_property(op[0]);
  if (n != 0) {
    unsigned number;
    while ((number = property_number(addr)) > n) addr = next_property(addr);
    if (number != n) fatal_error("load_next_property(): No such property");
    addr = next_property(addr);
  }
  store_instruction_result(property_number(addr));
}

void z_get_prop_len(const zword* op, int) {
  zword a = op[0];
  if (a == 0) {
    store_instruction_result(0);
    return;
  }
  zbyte b = table_byte(zword(a - 1));
  zword length;
  if (small_layout()) {
    length = (b >> 5) + 1;
  } else if (b & 0x80) {
    length = b & property_size_mask;
    if (length == 0) length = 64;
  } else {
    length = (b >> 6) + 1;
  }
  store_instruction_result(length);
}
