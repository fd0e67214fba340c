// Basic Z-machine value types shared by every subsystem.
#pragma once
#include <cstdint>

using zbyte = std::uint8_t;   // an unsigned 8-bit Z-machine byte
using zword = std::uint16_t;  // an unsigned 16-bit Z-machine word (big-endian in story memory)
