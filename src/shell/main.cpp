#include "shell/tamro.h"

int main(int argc, char** argv) { return tamro(argc, argv); }
