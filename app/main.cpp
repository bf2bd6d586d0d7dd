// app/main.cpp: the explorer's entry point.
#include <cstdio>

int main() {
    std::puts("Vremble Fractals: a full-screen explorer of the Mandelbrot and Julia sets.\n"
              "The interactive explorer is being built; this build has its foundation.");
    return 0;
}
