// app/main.cpp: the explorer's entry point; the command line is not used.
#include "app/app.h"

int main() { return program_main(); }
