// subpack <in.m2v> <in.bmp> <out.mpg>
#include "subpack/SubpackProgram.h"

int main(int argc, char** argv) { return vexlin::RunSubpack(argc, argv); }
