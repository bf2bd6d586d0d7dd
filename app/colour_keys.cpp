// app/colour_keys.cpp: the colouring on the keys, colour cycling, and the
// hint that tells of them after a picture the specified map leaves flat.
#include <cmath>
#include <cstdint>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "util/util.h"

// The hint shows for HINT_MS after a plot whose picture the specified map
// leaves nearly flat, until a colouring key is pressed once.
constexpr uint32_t HINT_MS = 8000;
constexpr double   DENSITY_STEP = 1.4142135623730951;   // one key press: a cycle spans sqrt(2) times more
constexpr double   OFFSET_STEP = 1.0 / 16.0;            // cycles
constexpr uint32_t CYCLE_MS = 8000;                     // colour cycling: one turn of the palette
static const char HINT_TEXT[] = "Flat colours? P tries the palettes, A spreads one over the view, K goes back.";

static struct {
    bool     hint_used = false;   // a colouring key was pressed: no hint again
    bool     cycling = false;
    uint32_t cycle_from_ms = 0;   // the cycle's turn is reckoned from this tick and offset
    double   cycle_from_offset = 0.0;
} keys;

void colour_keys_reset() { keys = {}; }

bool colour_cycling() { return keys.cycling; }

void colour_hint_after_plot() {
    // A line already saying what a command did is not covered by the hint.
    if (!keys.hint_used && !*view_said() && colouring_is_classic() && colouring_flat())
        view_say(HINT_TEXT, false, HINT_MS);
}

// While cycling, the offset follows the clock and the picture is coloured
// again each frame; a plot keeps the turn reached.
static void cycle_frame() {
    if (!keys.cycling || colouring_is_classic()) {
        keys.cycling = false;
        return;
    }
    const uint32_t ms = ticks_ms() - keys.cycle_from_ms;
    const double offset = std::fmod(keys.cycle_from_offset + double(ms % CYCLE_MS) / CYCLE_MS, 1.0);
    if (offset == colouring.offset) return;
    colouring.offset = offset;
    plot_recolour();
}

// The colouring's keys, outside text editing and without Ctrl or Alt:
//   P, Shift+P   the next, the previous palette (the specified map first; the
//                first palette taken starts with the spread on)
//   K            the specified map again
//   A            the spread (the palette over each picture's counts by their rank) on, off
//   D, Shift+D   a cycle spans more counts, fewer (the colours change more slowly, faster)
//   O, Shift+O   the cycle starts later, earlier
//   L            along the count's logarithm, along the count itself
//   C            colour cycling: the palette's cycle turns with the clock, once
//                every CYCLE_MS, while the picture stands still
// Each recolours the picture at once. O moves the spread's colours too; D and
// L turn it off, from the log scale's density and offset nearest to its fit
// (L then stays on the log scale). A letter that acts here is no typed text.
void colour_keys_frame() {
    cycle_frame();
    if (menu_state.edit_node || view_editing() || key_held(VK_CONTROL) || key_held(VK_MENU)) return;
    static const int KEYS[] = {VK_P, VK_K, VK_A, VK_D, VK_O, VK_L, VK_C};
    int key = 0;
    for (int k : KEYS)
        if (key_went_down(k)) key = k;
    if (!key) return;
    typed_text_remove(fold_typed_char, to_lower_ascii(key));
    const bool back = key_held(VK_SHIFT);
    Colouring& c = colouring;
    const bool was_classic = colouring_is_classic();
    switch (key) {
        case VK_P: c.palette = (c.palette + (back ? palette_count() - 1 : 1)) % palette_count(); break;
        case VK_K:
            c.palette = 0;
            keys.cycling = false;
            break;
        case VK_C:
            keys.cycling = !keys.cycling && !colouring_is_classic();
            keys.cycle_from_ms = ticks_ms();
            keys.cycle_from_offset = c.offset;
            if (colouring_is_classic()) view_say("Colour cycling turns a palette's colours: P takes one first", false, 0);
            break;
        case VK_A: c.spread ? colouring_unspread() : void(c.spread = true); break;
        case VK_D:
            colouring_unspread();
            c.density = back ? c.density / DENSITY_STEP : c.density * DENSITY_STEP;
            break;
        case VK_O: c.offset += back ? -OFFSET_STEP : OFFSET_STEP; break;
        case VK_L:
            if (c.spread) colouring_unspread();
            else c.scale = c.scale == SCALE_LOG ? SCALE_LINEAR : SCALE_LOG;
            break;
    }
    if (key == VK_P && was_classic && !colouring_is_classic()) c.spread = true;
    keys.hint_used = true;
    if (view_saying(HINT_TEXT)) view_unsay();
    if (key == VK_O) {   // cycling goes on from the offset the key set
        keys.cycle_from_offset = c.offset;
        keys.cycle_from_ms = ticks_ms();
    }
    plot_recolour();
}

