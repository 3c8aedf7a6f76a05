// What the bus tool's commands print on standard output: the same layout, byte for byte, that
// scripts written for the Linux I2C tools read. Every line ends in "\n" alone.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tool/numbers.h"

namespace tool {

// detect's grid: a header of the column digits, then rows "00:" to "70:" of 16 cells, each the
// address in two hex digits where a chip answered, "--" where none did, blank outside
// probed. Every row is all there, whatever probed narrows it to.
//
//      0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f
// 00:                         -- -- -- -- -- -- -- --
// 10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
// 20: 20 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --
// ...
// 70: -- -- -- -- -- -- -- --
//
// Each row is "NN: " then three characters a cell ("20 ", "-- ", "   "), so it ends in a space.
std::string DetectGrid(const std::bitset<128>& answered, AddressRange probed);

// A dump's registers: each the byte read, or nullopt where the read failed.
using ByteCells = std::array<std::optional<uint8_t>, 256>;
// A dump's words in w mode: at each register, the word read from it (its low byte the
// register's, its high byte the next one's), or nullopt where the read failed.
using WordCells = std::array<std::optional<uint16_t>, 256>;

// dump's byte grid (modes b, c, i): a header, then a row per 16 registers with a hex cell each
// ("XX" where the read failed) and, after three spaces, the same 16 as characters: the byte
// itself from 0x20 to 0x7e, '.' for 0x00 and 0xff, '?' for any other, 'X' where the read failed.
//
//      0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef
// 00: 48 65 6c 6c 6f 00 ff XX 20 7e 7f 41 42 43 44 45    Hello..X ~?ABCDE
//
// Only the rows that hold a register of shown appear; in them, a register outside it is a blank
// cell and a blank character.
std::string ByteDumpGrid(const ByteCells& cells, RegisterRange shown = {});

// dump's word grid (mode w): a header, then a row per 8 registers with the word read at each in
// four hex digits ("XXXX" where the read failed), no characters. shown narrows it as above.
//
//      0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f
// 00: 1234 0012 ffff XXXX ...
std::string WordDumpGrid(const WordCells& cells, RegisterRange shown = {});

// get's result: "0x55\n".
std::string ByteResult(uint8_t value);
// get's result in w mode: "0x1234\n".
std::string WordResult(uint16_t value);

// One read message of a transfer, the line it prints: each byte as "0x%02x", one space between,
// "\n" at the end.
std::string ReadResult(std::span<const uint8_t> bytes);

}  // namespace tool
