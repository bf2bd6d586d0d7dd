// tests/display/sdl_window_probe.cpp: opens the real window, shows red, green and
// blue bands, then reports the input it receives until Escape is held.
//
//   sdl_window_probe W H [CW CH CBPP]
// starts at W x H, optionally changes the resolution to CW x CH at CBPP bytes,
// puts the pointer on frame pixel (w / 8, h / 8), prints "READY w h bpp" once
// the bands are shown, then, as it happens (each line flushed, so that a script
// can wait for it):
//   K n              K is down in frame n (bit 7 of keys[VK_K])
//   C n xx xx ...    the bytes typed in frame n, in hex
//   CLICK x y        where the left button first went down
// and on Escape prints "TYPED xx xx ..." (every byte typed) and "END", releases
// the display and ends with status 0. With PROBE_FRAME_MS set, each frame
// lasts that long, as on a busy machine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"

// Red, green and blue as bytes in memory: blue, green, red.
static void fill_bands(uint8_t* bits, int pitch) {
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) {
            uint8_t* p = bits + y * pitch + x * screen.bytes_per_pixel;
            int band = x * 3 / screen.screen_w;
            p[0] = band == 2 ? 0xFF : 0;
            p[1] = band == 1 ? 0xFF : 0;
            p[2] = band == 0 ? 0xFF : 0;
        }
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: sdl_window_probe W H [CW CH CBPP]\n");
        return 2;
    }
    const char* frame_ms_text = std::getenv("PROBE_FRAME_MS");
    uint32_t frame_ms = frame_ms_text ? uint32_t(std::atoi(frame_ms_text)) : 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    create_main_window(std::atoi(argv[1]), std::atoi(argv[2]), "Vremble Fractals (Tarquinel 2001)");
    display_init();
    create_buffers();
    if (argc == 6) change_resolution(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));

    fill_bands(screen.draw_bits, screen.draw_pitch);
    fill_bands(screen.saved_bits, screen.saved_pitch);
    present();
    set_pointer_pos(screen.screen_w / 8, screen.screen_h / 8);
    std::printf("READY %d %d %d\n", screen.screen_w, screen.screen_h, screen.bytes_per_pixel);

    bool clicked = false;
    std::string typed;
    for (int frame = 1;; frame++) {
        present();
        wait_next_frame(true);
        if (frame_ms) sleep_ms(frame_ms);
        frame_pump();
        if (input_state.keys[VK_K] & KEY_DOWN) std::printf("K %d\n", frame);
        char text[TYPED_TEXT_SIZE];
        if (typed_text_take(text, sizeof text) > 0) {
            std::printf("C %d", frame);
            for (const char* p = text; *p; p++) std::printf(" %02x", uint8_t(*p));
            std::printf("\n");
            typed += text;
        }
        if ((input_state.mouse_buttons & MOUSE_LEFT) && !clicked) {
            clicked = true;
            std::printf("CLICK %d %d\n", input_state.mouse_x, input_state.mouse_y);
        }
        if (input_state.keys[VK_ESCAPE] & KEY_DOWN) break;
        if (input_state.close_requested) break;
    }
    std::printf("TYPED");
    for (unsigned char c : typed) std::printf(" %02x", c);
    std::printf("\nEND\n");
    release_display();
    return 0;
}
