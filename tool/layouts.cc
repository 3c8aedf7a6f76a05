/*
 * Renders what the tool prints on standard output: detect's address grid, dump's byte and word
 * grids, and the result lines of get and transfer. Each grid is built row by row into one string.
 * Hex gives fixed-width lowercase digits, and Within tests a register against the shown range, so
 * a row keeps its full width even where only part of it is shown.
 */
#include "tool/layouts.h"

#include <cstdio>

namespace tool {

namespace {

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

bool Within(unsigned reg, RegisterRange range) { return reg >= range.first && reg <= range.last; }

// An erased or cleared byte is a dot, any other that cannot be shown a question mark, as
// i2cdump shows them: the two stand out from each other in a memory chip's dump.
char Shown(uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) return '.';
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
}

}  // namespace

std::string DetectGrid(const std::bitset<128>& answered, AddressRange probed) {
  std::string grid = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
  for (unsigned row = 0; row < 128; row += 16) {
    grid += Hex(row, 2) + ": ";
    for (unsigned address = row; address < row + 16; ++address) {
      // Addresses outside probed become three blanks, but every row from 00: to 70: is still
      // printed, so the grid is always eight rows.
      if (address < probed.first || address > probed.last) {
        grid += "   ";
      } else if (answered[address]) {
        grid += Hex(address, 2) + " ";
      } else {
        grid += "-- ";
      }
    }
    grid += "\n";
  }
  return grid;
}

std::string ByteDumpGrid(const ByteCells& cells, RegisterRange shown) {
  std::string grid = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  // Rows start at the 16-aligned register at or below shown.first. With first 0x13 and last 0x2a,
  // the rows are 10: and 20:, and registers 0x10 to 0x12 and 0x2b to 0x2f are blank cells with
  // blank characters.
  for (unsigned row = shown.first & 0xF0u; row <= shown.last; row += 16) {
    std::string characters;
    grid += Hex(row, 2) + ": ";
    for (unsigned reg = row; reg < row + 16; ++reg) {
      if (!Within(reg, shown)) {
        grid += "   ";
        characters += ' ';
      } else if (!cells[reg]) {
        grid += "XX ";
        characters += 'X';
      } else {
        grid += Hex(*cells[reg], 2) + " ";
        characters += Shown(*cells[reg]);
      }
    }
    grid += "   " + characters + "\n";
  }
  return grid;
}

std::string WordDumpGrid(const WordCells& cells, RegisterRange shown) {
  std::string grid = "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f\n";
  // The same narrowing with rows of 8 aligned by 0xF8, so a range starting at 0x0b begins with row
  // 08:.
  for (unsigned row = shown.first & 0xF8u; row <= shown.last; row += 8) {
    grid += Hex(row, 2) + ": ";
    for (unsigned reg = row; reg < row + 8; ++reg) {
      if (!Within(reg, shown)) {
        grid += "     ";
      } else if (!cells[reg]) {
        grid += "XXXX ";
      } else {
        grid += Hex(*cells[reg], 4) + " ";
      }
    }
    grid += "\n";
  }
  return grid;
}

std::string ByteResult(uint8_t value) { return "0x" + Hex(value, 2) + "\n"; }

std::string WordResult(uint16_t value) { return "0x" + Hex(value, 4) + "\n"; }

// Unlike BytesLine, each byte carries its own 0x prefix, so three bytes read as "0x01 0x02 0x03".
std::string ReadResult(std::span<const uint8_t> bytes) {
  std::string line;
  for (const uint8_t byte : bytes) {
    if (!line.empty()) line += ' ';
    line += "0x" + Hex(byte, 2);
  }
  return line + "\n";
}

}  // namespace tool
