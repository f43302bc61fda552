// prosil: turns stored scan files into text reports through a template.
#include "run.h"

int main(int argc, char **argv) { return prosil::prosil_main(argc, argv); }
