// A port program over the test command object, built from the production entry and loop.
#include "Common/port/PortProgram.h"
#include "Common/tests/TestPortErl.h"

int main(int argc, char** argv) { return runPortProgram<TestPortErl>(argc, argv, 4); }
