// Runs the widget tests inside one QApplication with a private HOME.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
  char home[] = "/tmp/murivel-ui-XXXXXX";
  setenv("HOME", mkdtemp(home), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
