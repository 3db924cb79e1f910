// The entry of a suite that needs an X server (run_under_xvfb.sh starts a private one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::cerr << argv[0] << ": needs an X display (run it through run_under_xvfb.sh)\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}
