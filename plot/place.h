// plot/place.h: a place as text: the view (centre, width, limit, formula,
// seed) and its colouring written as the renderer's options, the one parser
// that reads them back (for the renderer, the clipboard, saved pictures and
// the explorer's history), and the door through which a place becomes the view.
#pragma once
#include <string>

#include "plot/plot.h"

// A place as its texts: numbers of any length stay decimal strings until the
// view takes them, so nothing is rounded on the way.
struct Place {
    std::string centre_x = "0", centre_y = "0", width = "4", seed_x = "0", seed_y = "0";
    int         maxit = 1000;
    bool        julia = false;
    Colouring   colouring;
    bool        coloured = false;   // a colouring option was given
    int         w = 0, h = 0;       // --size, where one was given (1..PLACE_SIDE_MAX)
    std::string size_text;          // --size as written
};

constexpr int    PLACE_SIDE_MAX = 1048576;
constexpr size_t PLACE_TEXT_MAX = size_t(1) << 20;   // longer texts are refused unread
constexpr const char* PLACE_WIDTH_MIN = "1e-100000";   // place_parse refuses narrower views

// One option of a place: its name ("--centre") and value. PLACE_OTHER: not a
// place's option (nothing changed); PLACE_BAD: *why says what was expected,
// as "expected two finite numbers X,Y".
enum PlaceRead : uint8_t { PLACE_OTHER, PLACE_TAKEN, PLACE_BAD };
PlaceRead place_option(Place* p, const char* name, const char* value, std::string* why);
bool      place_option_known(const char* name);   // one of the names place_option takes

// A whole place from text: options parted by white space (line breaks too),
// each value after a space or '='. Every option must be a place's, and the
// width at least PLACE_WIDTH_MIN (the renderer's own options go deeper). False,
// with a one-line *error naming the culprit, otherwise; *p is then as before.
bool place_parse(const char* text, size_t length, Place* p, std::string* error);

// The place as one line of options, in the order the Position panel shows
// them; with_colouring adds its colouring (--palette classic too).
std::string place_text(const Place& p, bool with_colouring = true);

// The view as it is plotted, exactly: the location's numbers written in
// full (where the double plot serves, they are its doubles), a typed decimal
// as typed. Read back by place_go, it gives the same picture, byte for byte.
Place place_of_view();

// The view becomes the place, its colouring too where with_colouring and the
// place gave one. False, changing nothing, when the numbers do not make a view.
bool place_go(const Place& p, bool with_colouring);
