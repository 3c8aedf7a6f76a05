// Where the twins and the test harness write files of their own (a trace, a record): only ever
// a regular file, or a new one in a folder that exists. A device, FIFO or terminal named by
// mistake would take the text (a serial device would even have its lines changed by the open
// alone), and a "file" on a kernel file system such as /proc or /sys is a setting: writing it
// changes the machine.
#pragma once

#include <string>

namespace wire {

struct OutputFile {
  int fd = -1;        // open for writing, emptied; -1 when refused
  std::string error;  // why it was refused, for a person; empty when open
};

// Also refused: a name that is, or leads to, a serial device's (/dev/ttyS*, /dev/ttyUSB*,
// /dev/ttyACM*, /dev/serial/...), there or not, and anything else under /dev; and the file
// that standard output or standard error already is.
//
// Opens path for writing from its start, emptied. Nothing is created but the file itself: a
// missing folder is refused, and nothing is ever renamed over what is there.
OutputFile OpenOutputFile(const std::string& path);

// The same rule without opening anything: "" when OpenOutputFile would take path.
std::string CheckOutputPath(const std::string& path);

}  // namespace wire
