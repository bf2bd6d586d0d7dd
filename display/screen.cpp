// display/screen.cpp: the global screen record and the hook that tells the
// drawing layer about a new pixel format.
#include "display/screen.h"

Screen screen;

static struct {
    ScreenFormatHook hook = nullptr;
} format;

void screen_set_format_hook(ScreenFormatHook hook) { format.hook = hook; }

void screen_format_set(bool changed) {
    if (format.hook) format.hook(changed);
}
