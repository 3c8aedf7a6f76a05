// The GUI tests share one application object, made only when tests are run rather than listed,
// so that listing them needs no display.
#include <QApplication>
#include <memory>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> application;
  if (!GTEST_FLAG_GET(list_tests)) application = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
