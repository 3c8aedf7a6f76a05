// transfer DESC [DATA]...: any messages under one STOP, and a line of bytes for each read.
#pragma once

#include <span>
#include <string>

#include "tolvik/message.h"
#include "tool/command.h"

namespace tool {

Result Transfer(tolvik::Bus& bus, std::span<const tolvik::Message> messages,
                const Checkpoint& checkpoint = {});

// "the transfer was stopped after byte 5 of message 1 (2000 bytes), which ended there with a
// not-acknowledge and the STOP", or "... after message 1, before message 2, with the STOP":
// where a stop cut the messages short (a tolvik::kStopped error's place), messages and bytes
// counted from 1.
std::string CutText(std::span<const tolvik::Message> messages, const tolvik::Position& cut);

// "address 0x50 not acknowledged" for the first message's address, "address 0x51 of message 2
// not acknowledged" for a later one's, "byte 3 of message 1 not acknowledged" for a byte
// written; messages and bytes counted from 1 as a person counts them.
std::string UnansweredText(std::span<const tolvik::Message> messages,
                           const tolvik::Position& where);

const CommandRow& TransferRow();

}  // namespace tool
