// A stand-alone Linux program on the Qt backend, for trying the backend by hand and for its
// end-to-end tests.
#include "platform/qt/qt_program.h"

int main(int argc, char** argv) { return tolvane::platform::qt::RunQtProgram(argc, argv); }
