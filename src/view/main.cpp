#include "view/viewer.h"
#include "app/run_guard.h"

int main(int argc, char** argv) { return vexlume::RunFromCommandLine(argc, argv, "vexlume-view", vexlume::RunViewer); }
