// The transfer without its refusals, for the one shape of SMBus that Transfer refuses to a
// caller: the quick read, an address with the read bit and no byte.
#pragma once

#include <cstddef>
#include <span>

#include "tolvik/bus/master.h"
#include "tolvik/bus/transfer.h"
#include "tolvik/error.h"
#include "tolvik/message.h"

namespace tolvik::bus {

Result<size_t> RunTransfer(Master& master, std::span<Message> messages, const StopAsked& stop);

}  // namespace tolvik::bus
