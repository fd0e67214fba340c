// Property tables: walking an object's properties and the property opcodes.
#pragma once
#include <cstdint>
#include "types.h"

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

// ---- Opcodes.
void z_get_prop(const zword* op, int count);
void z_put_prop(const zword* op, int count);
void z_get_prop_addr(const zword* op, int count);
void z_get_next_prop(const zword* op, int count);
void z_get_prop_len(const zword* op, int count);
