// The messages of one transfer, as the transfer command's arguments describe them: each message
// a description {r|w}LENGTH[@ADDR], a write followed by the bytes it writes.
//
//   w1@0x50 0x64 r8         write 0x64 to the chip at 0x50, then read 8 bytes from it
//   w17@0x50 0x42 0xff-     0x42, then 0xff 0xfe ... 0xf0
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
#include <string_view>
#include <vector>

#include "tolvik/message.h"

namespace tool {

using Message = tolvik::Message;

// As many messages as Linux lets one transfer have, each as long as Linux lets a message be,
// so a description that runs here runs there too.
inline constexpr size_t kMaxMessages = 42;
inline constexpr size_t kMaxMessageLength = 8192;
static_assert(kMaxMessages <= tolvik::kMaxMessages && kMaxMessageLength <= tolvik::kMaxMessageBytes,
              "a transfer the tool takes is one the bus takes");

// Reads args, every word after the command's name, as descriptions each with the data of a
// write. A message without @ADDR goes to the address of the message before it; the first must
// have one. Addresses as ParseAddress takes them with all (-a). A write takes 0 bytes or more
// (w0 is the address alone), a read 1 or more; a read's data is as long as it reads, for the
// transfer to fill in. Returns what is wrong, naming the message by its number from 1, or ""
// when messages holds the transfer; on a refusal messages is left as it was.
std::string ParseTransfer(std::span<const std::string_view> args, bool all,
                          std::vector<Message>& messages);

// The byte after value in the sequence the p suffix makes.
uint8_t NextPseudoRandom(uint8_t value);

}  // namespace tool
