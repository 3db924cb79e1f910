// The settings dialog as a program of its own, which `tolvane` starts for /c (and for an empty
// command line): the saver's modes never load Qt.
#include "platform/qt/qt_program.h"

int main(int argc, char** argv) {
  tolvane::platform::qt::QtRun run;
  run.programName = argc > 0 ? argv[0] : "tolvane";
  if (argc > 1) run.args.assign(argv + 1, argv + argc);
  return tolvane::platform::qt::RunQtProgram(run);
}
