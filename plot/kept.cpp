// plot/kept.cpp: what the plot keeps beside the grid: the buffers other parts
// of the plot make once and free with the grid, and the frame buffers brought
// up to what the display shows. Below both the drivers and the recolouring,
// which use them.
#include <cstring>

#include "display/display.h"
#include "plot/plot_internal.h"

// The release functions of the buffers drivers keep between plots.
static struct {
    void (*release[8])() = {};
    int count = 0;
} keepers;

void plot_keep_until_free(void (*release)()) {
    for (int i = 0; i < keepers.count; i++)
        if (keepers.release[i] == release) return;
    if (keepers.count < int(sizeof keepers.release / sizeof keepers.release[0]))
        keepers.release[keepers.count++] = release;
}

void plot_release_kept() {
    for (int i = 0; i < keepers.count; i++) keepers.release[i]();
    keepers = {};
}

void copy_display_to_buffers() {
    const size_t row = size_t(screen.screen_w) * size_t(screen.bytes_per_pixel);
    lock_display();
    for (int y = 0; y < screen.screen_h; y++) {
        const uint8_t* from = screen.display_bits + size_t(y) * size_t(screen.display_pitch);
        std::memcpy(screen.draw_bits + size_t(y) * size_t(screen.draw_pitch), from, row);
        std::memcpy(screen.saved_bits + size_t(y) * size_t(screen.saved_pitch), from, row);
    }
    unlock_display();
}
