// The window program: the test form on the first free port of COM1 to COM4.
#include <QApplication>

#include "gui/i2cwin.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  i2cwin::TForm1 Form1;
  Form1.show();
  return application.exec();
}
