// The dialog's tests need an X server (run_under_xvfb.sh starts one) and one QApplication, for
// the colours of Qt's palette that the dialog draws with.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::cerr << "tolvane_qt_tests: needs an X display (run it through run_under_xvfb.sh)\n";
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return RUN_ALL_TESTS();
}
