// Kelpo: the console front end of the engine.
#include "kelpo/KelpoRun.h"

int main(int argc, char** argv) { return vexlin::RunKelpo(argc, argv); }
