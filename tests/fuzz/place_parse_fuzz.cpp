// tests/fuzz/place_parse_fuzz.cpp: any bytes as a place. What parses writes
// out as a text that reads back to the same text; taken as the view, the
// view written out and taken again is the same view.
#include <cstdint>
#include <string>

#include "plot/place.h"
#include "plot/plot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Place p;
    std::string error;
    if (!place_parse(reinterpret_cast<const char*>(data), size, &p, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    const std::string text = place_text(p);
    Place again;
    if (!place_parse(text.data(), text.size(), &again, &error) || place_text(again) != text) __builtin_trap();
    // Widths the doubles cannot hold are still views; only the location's
    // own checks may refuse one, and then nothing changes.
    view_reset();
    colouring_reset();
    if (place_go(again, true)) {
        const std::string view = place_text(place_of_view());
        Place third;
        if (!place_parse(view.data(), view.size(), &third, &error) || !place_go(third, true)) __builtin_trap();
        if (place_text(place_of_view()) != view) __builtin_trap();
    }
    view_reset();
    colouring_reset();
    return 0;
}
