// tolvik: the demonstration on COM1.
#include <unistd.h>

#include "console/demonstration.h"
#include "console/enter_wait.h"
#include "driver/text_out.h"
#include "serial/tty_port.h"

int main() {
  textio::GuardStandardDescriptors();
  textio::Out();
  tolvik::StartUp(serial::OpenTty, "tolvik");
  tolvik::EnterWait wait(STDIN_FILENO);
  tolvik::Demonstration([&wait] { wait(); });
  textio::Out().Flush();
  return 0;
}
