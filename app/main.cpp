// app/main.cpp: the explorer's entry point; the command line is not used.
#include "app/app.h"
#include "raster/raster.h"

int main() {
    raster_attach();   // the drawing tables follow the display's pixel format
    return program_main();
}
