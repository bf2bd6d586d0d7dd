// bench/menu_bench.cpp: what one frame of the view loop does with the menus
// (frame_pump, menu_update, present) at 800x600 on the headless display, with the
// shipped font: the default menu tree, and trees of windows each nested in the
// one before, as a menu file can hold them. The pointer moves every frame.
//
//   build/release/bench/menu_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "text/text.h"

static void put_i32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += char(v >> (8 * i));
}

static void put_f32(std::string& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_i32(out, u);
}

// A menu file of n windows, each inside the one before at (dx, dy), titled
// "W<index>" (about 60 bytes a window), with the default style.
std::string nested_menu_file(int n, float dx, float dy) {
    std::string out;
    put_i32(out, uint32_t(n));
    put_i32(out, 1);
    for (int i = 0; i < n; i++) {
        std::string title = "W" + std::to_string(i) + "\n";
        put_i32(out, 0x004);   // Container
        out += title + title;
        for (float v : {i ? dx : 100.0f, i ? dy : 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            put_f32(out, v);
        put_i32(out, uint32_t(i - 1));   // the window before; -1 for the first
        put_i32(out, uint32_t(-1));
        put_i32(out, 0);
        out += '\x01';
        out += '\x00';
    }
    put_i32(out, 1);                                   // look 1
    put_f32(out, -1.0f);
    put_f32(out, -1.0f);
    for (uint32_t c : {0xFFFFFFFFu, 0xFFFFFFu, 0x909090u, 0x40A0E0u, 0x202070u}) put_i32(out, c);
    out += "orvane_normal\n";
    put_i32(out, 2);
    put_i32(out, 800);
    put_i32(out, 600);
    return out;
}

static void start_display() {
    headless_reset();
    raster_attach();
    headless_start(800, 600, 3);
    font_load(VREMBLE_FONT_PATH, "orvane_normal");
    menu_reset();
}

static void run_frames(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) {
        // Over the first windows and back, so hovering changes from frame to frame.
        headless_move(100 + frame % 50, 52 + (frame / 50) % 40, 0);
        headless_advance_ms(16);
        frame_pump();
        menu_update();
        present();
        frame++;
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["nodes"] = double(node_table.count);
}

static void menu_frame_default(benchmark::State& state) {
    start_display();
    build_default_menu();
    run_frames(state);
    menu_reset();
}
BENCHMARK(menu_frame_default)->Unit(benchmark::kMillisecond);

// Arguments: windows, then the step in pixels from one window to the next inside
// it (0: all on top of each other, drawn over and over; 20: down and off the screen).
static void menu_frame_nested(benchmark::State& state) {
    start_display();
    float step = float(state.range(1));
    std::string file = nested_menu_file(int(state.range(0)), step / 4, step);
    menu_load_bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    run_frames(state);
    menu_reset();
}
BENCHMARK(menu_frame_nested)
    ->Args({1000, 20})
    ->Args({5000, 20})
    ->Args({5000, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
