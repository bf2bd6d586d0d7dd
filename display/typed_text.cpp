// display/typed_text.cpp: the characters typed since they were last taken, kept
// here alone: the frame pump appends, and every reader asks through typed_text_*.
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"

static struct {
    char text[TYPED_TEXT_SIZE] = {};   // zero-terminated
    int  length = 0;
} typed;

void typed_text_reset() { typed = {}; }

// Characters beyond the 99th are dropped; a zero byte would end the text early.
void typed_text_append(uint8_t c) {
    if (c == 0 || typed.length >= TYPED_TEXT_SIZE - 1) return;
    typed.text[typed.length++] = char(c);
    typed.text[typed.length] = 0;
}

const char* typed_text_peek() { return typed.text; }

int typed_text_take(char* out, int size) {
    const int length = typed.length;
    if (out && size > 0) {
        const int n = length < size - 1 ? length : size - 1;
        std::memcpy(out, typed.text, size_t(n));
        out[n] = 0;
    }
    typed_text_discard();
    return length;
}

void typed_text_discard() {
    typed.text[0] = 0;
    typed.length = 0;
}

void typed_text_remove(int (*fold)(int c), int value) {
    int kept = 0;
    for (int i = 0; i < typed.length; i++)
        if (fold((unsigned char)typed.text[i]) != value) typed.text[kept++] = typed.text[i];
    typed.text[kept] = 0;
    typed.length = kept;
}
