// The messages of one transfer, as i2ctransfer reads its words: each message a description
// {r|w}LENGTH[@ADDR], a write followed by the bytes it writes.
//
//   w1@0x50 0x64 r8         write 0x64 to the chip at 0x50, then read 8 bytes from it
//   w17@0x50 0x42 0xff-     0x42, then 0xff 0xfe ... 0xf0
//   r?@0x50                 a read whose first byte says how many follow (1 to 32)
//
// A data value may end in a suffix that fills the rest of its message from it:
//   =  the value again and again      0x10=   0x10 0x10 0x10 ...
//   +  counting up, past 0xff to 0x00  0xfe+   0xfe 0xff 0x00 ...
//   -  counting down, past 0x00 to 0xff 0x01-  0x01 0x00 0xff ...
//   p  an 8-bit pseudo-random sequence seeded by the value (0p: 0x00 0x50 0xb0 ...), the same
//      sequence for the same seed on every run, every seed starting a walk through all 256
//      byte values
// so a suffixed value is the last one its message takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tolvik/message.h"

namespace tool {

using Message = tolvik::Message;

// As many messages as Linux lets one transfer have; a message's length goes up to 65535 as
// i2ctransfer takes it, and the bus refuses one above 8192 as the kernel does.
inline constexpr size_t kMaxMessages = 42;
inline constexpr size_t kMaxLength = 0xffff;
static_assert(kMaxMessages <= tolvik::kMaxMessages,
              "a transfer the tool takes is one the bus takes");

// Reads args, every word after the bus, as descriptions each with the data of a write. A
// message without @ADDR goes to the address of the message before it; the first must have
// one. Addresses as the chip addresses of the other commands, every one with all (-a). A
// length of 0 is the address alone; r? is a read of kReceiveLength, its one byte the count to
// come. Returns "" when messages holds the transfer, else what i2ctransfer says of the words
// (lines ending in "\n", the word at fault named); on a refusal messages is left as it was.
std::string ParseTransfer(std::span<const std::string> args, bool all,
                          std::vector<Message>& messages);

// The byte after value in the sequence the p suffix makes.
uint8_t NextPseudoRandom(uint8_t value);

}  // namespace tool
