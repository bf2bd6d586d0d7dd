// tests/menu/draw_test.cpp: drawing one node: culling, the title strip, item
// highlights, fade-in and glow, the arrow, titles, keycuts, values, icons,
// paths and the close box.
#include "tests/menu/draw_fixture.h"

INSTANTIATE_TEST_SUITE_P(Formats, DrawTest, ::testing::Values(3, 4));

// The picture of one text drawn alone on a clean screen, for comparisons.
static std::vector<uint32_t> text_picture(int x, int y, const char* text, uint32_t colour,
                                          uint32_t fill = 0) {
    clear_test_screen();
    fill_screen(fill);
    draw_text(x, y, text, colour);
    return snapshot();
}

// ---- Culling and the title strip -------------------------------------------

// A look 6 panel's shadow reaches past its right and bottom edges, so a box
// just off the screen shows whether it was drawn.
struct CullCase { const char* name; float x, y, w, h; bool drawn; };
static const CullCase CULL_CASES[] = {
    {"right edge just left of the screen", -40, 10, 39.5f, 10, false},
    {"right edge on the screen's left edge", -40, 10, 40, 10, true},
    {"bottom just above the screen", 10, -30, 20, 29.5f, false},
    {"bottom on the screen's top edge", 10, -30, 20, 30, true},
};

TEST_P(DrawTest, CullsBoxesWhollyOffScreen) {
    style->look = 6;
    for (const CullCase& c : CULL_CASES) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        fill_screen(0x808080);
        MenuNode* n = add_node(Container, "", c.x, c.y, c.w, c.h);
        n->options = OPT_CLOSABLE;
        n->hover = 1;
        point_at(0, 0);
        std::vector<uint32_t> before = snapshot();
        menu_draw_node(n);
        EXPECT_EQ(snapshot() != before, c.drawn);
    }
}

// Look 0 draws its outline only while the pointer is on the title strip:
// the top pad_y rows of a hovered node.
struct StripCase { const char* name; int mx, my; uint8_t hover; bool lit; };
static const StripCase STRIP_CASES[] = {
    {"top-left corner", 10, 10, 1, true},
    {"last row of the strip", 49, 12, 1, true},
    {"first row below the strip", 20, 13, 1, false},
    {"right of the box", 50, 11, 1, false},
    {"on the strip, node not hovered", 20, 11, 0, false},
};

TEST_P(DrawTest, TitleStripIsTheTopPadRowsOfAHoveredNode) {
    style->look = 0;
    style->pad_x = style->pad_y = 3;
    MenuNode* n = add_node(Container, "", 10, 10, 40, 20);
    for (const StripCase& c : STRIP_CASES) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        n->hover = c.hover;
        point_at(c.mx, c.my);
        menu_draw_node(n);
        EXPECT_EQ(draw_pixel(30, 10) == 0x0080FF, c.lit);
    }
}

// A Popup is framed but has no title; a Frame has a title but its title strip
// never lights.
struct FramedCase { const char* name; int flags; bool title; bool strip_lights; };
static const FramedCase FRAMED_CASES[] = {
    {"Container", Container, true, true},
    {"Popup", Popup, false, true},
    {"Frame", Frame, true, false},
};

TEST_P(DrawTest, PopupHasNoTitleAndFrameNoTitleLight) {
    style->look = 0;
    style->pad_x = style->pad_y = 3;
    for (const FramedCase& c : FRAMED_CASES) {
        SCOPED_TRACE(c.name);
        MenuNode* untitled = add_node(c.flags, "", 10, 10, 40, 20);
        MenuNode* titled = add_node(c.flags, "Tt", 10, 10, 40, 20);
        untitled->hover = titled->hover = 1;
        point_at(30, 11);
        clear_test_screen();
        menu_draw_node(untitled);
        std::vector<uint32_t> bare = snapshot();
        EXPECT_EQ(draw_pixel(30, 10) == 0x0080FF, c.strip_lights);

        clear_test_screen();
        menu_draw_node(titled);
        EXPECT_EQ(snapshot() != bare, c.title);
        if (c.title) {   // the title stands at the offsets, in the accent colour
            std::vector<uint32_t> expected = bare;
            std::vector<uint32_t> title = text_picture(13, 13, "Tt", 0x40A0E0);
            for (size_t i = 0; i < expected.size(); i++)
                if (title[i]) expected[i] = title[i];
            clear_test_screen();
            menu_draw_node(titled);
            EXPECT_EQ(snapshot(), expected);
        }
    }
}

// ---- Items -------------------------------------------------------------------

// Text appears 50 units a second after the node is shown, one unit later per
// 5 pixels of x + y; it glows for 10 units, grey in the first unit, then green
// fading out. Glyph 'A' has ink in its top-left pixel, so the glow's copy one
// pixel to the left lights (x, y + 1) of the item.
struct FadeCase { const char* name; float x, y, shown; bool text; uint32_t glow; };
static const FadeCase FADE_CASES[] = {
    {"y 0 at once: grey glow", 0, 0, 0.0f, true, 0x808080},
    {"y 0 after 0.11 s: glow 4", 0, 0, 0.11f, true, 4 * 0x900},
    {"y 0 after 0.17 s: glow 1", 0, 0, 0.17f, true, 1 * 0x900},
    {"y 0 after 0.21 s: glow over", 0, 0, 0.21f, true, 0},
    {"y 100 after 0.39 s: not yet", 0, 100, 0.39f, false, 0},
    {"y 100 after 0.41 s: in, glowing", 0, 100, 0.41f, true, 0x808080},
    {"x 50 y 50 after 0.39 s: not yet", 50, 50, 0.39f, false, 0},
    {"x 50 y 50 after 0.51 s: glow 4", 50, 50, 0.51f, true, 4 * 0x900},
};

TEST_P(DrawTest, ItemTextFadesInByPositionAndGlows) {
    for (const FadeCase& c : FADE_CASES) {
        SCOPED_TRACE(c.name);
        uint32_t glow = c.glow ? text_picture(20, 21, "A", c.glow)[21 * 64 + 20] : 0;
        MenuNode* n = add_node(Option, "A", c.x, c.y, 5, 7);
        n->abs_x = 20;   // the same place on the screen whatever x and y are
        n->abs_y = 20;
        n->shown_time = c.shown;
        clear_test_screen();
        menu_draw_node(n);
        EXPECT_EQ(draw_pixel(21, 21) != 0, c.text);   // the text's top-left ink
        EXPECT_EQ(draw_pixel(20, 21), glow);
    }
}

// Look 8 highlights the whole row between the container's pads, unless another
// item shares the row; any other look highlights the item's own box.
struct BarCase { const char* name; int look; float other_y; int left, right; };
static const BarCase BAR_CASES[] = {
    {"look 8, alone on its row", 8, 40, 13, 56},
    {"look 8, another item on the row", 8, 22, 20, 39},
    {"look 8, another item just below", 8, 26, 13, 56},
    {"look 1, the item's own box", 1, 40, 20, 39},
};

TEST_P(DrawTest, HoveredItemBarByLook) {
    for (const BarCase& c : BAR_CASES) {
        SCOPED_TRACE(c.name);
        menu_reset();
        style = menu_default_style();
        style->look = c.look;
        style->pad_x = style->pad_y = 3;
        MenuNode* box = add_node(Container, "", 10, 2, 50, 44);
        MenuNode* item = add_node(Option, "", 10, 18, 20, 8, box);   // rows 20..27 on screen
        add_node(Option, "", 25, c.other_y, 10, 4, box);
        item->hover = 1;
        clear_test_screen();
        menu_draw_node(item);
        for (int x = 0; x < 64; x++)
            EXPECT_EQ(draw_pixel(x, 20) == 0x202070, x >= c.left && x <= c.right) << "x " << x;
        EXPECT_EQ(draw_pixel(c.left, 27), 0x202070u);
        EXPECT_EQ(draw_pixel(c.left, 28), 0u);
    }
}

// Look 6 outlines a hovered item, darkening and lightening in turn 25 times a second.
struct BlinkCase { const char* name; float hover_time; bool darker; };
static const BlinkCase BLINK_CASES[] = {
    {"first 0.02 s: darken", 0.0f, true},
    {"next 0.02 s: lighten", 0.03f, false},
    {"then darken again", 0.05f, true},
};

TEST_P(DrawTest, LookSixOutlineBlinks) {
    style->look = 6;
    MenuNode* n = add_node(Option, "", 10, 10, 20, 10);
    n->hover = 1;
    for (const BlinkCase& c : BLINK_CASES) {
        SCOPED_TRACE(c.name);
        n->hover_time = c.hover_time;
        clear_test_screen();
        fill_screen(0x808080);
        menu_draw_node(n);
        const int outline[][2] = {{10, 10}, {29, 19}, {10, 19}, {29, 10}, {20, 19}, {10, 15}};
        for (auto& p : outline) {
            uint32_t v = draw_pixel(p[0], p[1]);
            EXPECT_TRUE(c.darker ? v < 0x808080 : v > 0x808080) << p[0] << "," << p[1];
        }
        EXPECT_EQ(draw_pixel(20, 15), 0x808080u);   // inside: untouched
        EXPECT_EQ(draw_pixel(30, 15), 0x808080u);   // outside
    }
}

struct ArrowCase { const char* name; bool popup; uint8_t hover; uint32_t colour; };
static const ArrowCase ARROW_CASES[] = {
    {"dim", true, 0, 0x909090},
    {"lit under the pointer", true, 1, 0xFFFFFF},
    {"no pop-up, no arrow", false, 0, 0},
};

TEST_P(DrawTest, MenuItemArrowPointsRight) {
    style->look = 0;   // the bar of a hovered item is drawn under the arrow
    for (const ArrowCase& c : ARROW_CASES) {
        SCOPED_TRACE(c.name);
        MenuNode* item = add_node(Menu, "", 10, 10, 20, 11);   // ax = 27, ay = 15
        if (c.popup) menu_add_popup(item, "P");
        item->hover = c.hover;
        clear_test_screen();
        menu_draw_node(item);
        const int on[][2] = {{27, 13}, {27, 17}, {28, 14}, {28, 16}, {29, 15}};
        for (auto& p : on) EXPECT_EQ(draw_pixel(p[0], p[1]) == c.colour, true) << p[0] << "," << p[1];
        if (c.popup) {
            EXPECT_NE(draw_pixel(27, 12), c.colour);
            EXPECT_NE(draw_pixel(28, 13), c.colour);
            EXPECT_NE(draw_pixel(30, 15), c.colour);
        }
    }
}

// ---- Keycuts, values, icons, paths, close box ----------------------------------

// A Keycut lights with its target's hover, not its own.
struct KeycutCase { const char* name; uint8_t target_hover, own_hover; uint32_t colour; };
static const KeycutCase KEYCUT_CASES[] = {
    {"idle", 0, 0, 0x909090},
    {"target under the pointer", 1, 0, 0xFFFFFF},
    {"shortcut itself under the pointer", 0, 1, 0x909090},
};

TEST_P(DrawTest, KeycutLightsWithItsTarget) {
    style->look = 0;
    for (const KeycutCase& c : KEYCUT_CASES) {
        SCOPED_TRACE(c.name);
        MenuNode* target = add_node(Option, "Quit", 0, 40, 20, 7);
        target->abs_x = -100;   // off the screen: only the shortcut shows
        MenuNode rec{};
        rec.flags = Keycut;
        text_dup_into(&rec.s, "^Q");
        text_dup_into(&rec.a, "");
        rec.link = target;
        MenuNode* k = menu_insert_node(&rec);
        k->abs_x = 10;
        k->abs_y = 10;
        k->w = 20;
        k->h = 7;
        target->hover = c.target_hover;
        k->hover = c.own_hover;
        std::vector<uint32_t> expected = text_picture(11, 11, "^Q", c.colour);
        clear_test_screen();
        menu_draw_node(k);
        EXPECT_EQ(snapshot(), expected);
    }
}

TEST_P(DrawTest, VariableShowsItsValue) {
    static uint8_t byte_value = 10;
    static int32_t int_value = -42;
    static float   float_value = 0.25f;
    static double  double_value = 2.5;
    struct VarCase { const char* name; void* data; int type; uint8_t hover; const char* text; };
    const VarCase cases[] = {
        {"unbound", nullptr, VALUE_DOUBLE, 0, "Unlinked variable 'maxit'"},
        {"byte", &byte_value, VALUE_BYTE, 0, "0A"},
        {"int", &int_value, VALUE_INT, 0, "-42"},
        {"float", &float_value, VALUE_FLOAT, 0, "0.250000"},
        {"double", &double_value, VALUE_DOUBLE, 1, "2.500000"},
    };
    for (const VarCase& c : cases) {
        SCOPED_TRACE(c.name);
        MenuNode* v = add_node(Variable, "", 2, 20, 60, 7);
        text_assign(&v->a, "maxit");
        v->data = c.data;
        v->options = OPT_EXTERNAL;
        v->value_type = uint16_t(c.type);
        v->hover = c.hover;
        std::vector<uint32_t> expected = text_picture(3, 21, c.text, c.hover ? 0xFFFFFF : 0x909090);
        clear_test_screen();
        menu_draw_node(v);
        EXPECT_EQ(snapshot(), expected);
    }
}

// A one-byte value with the Icon bit as well: the payload is a value, never
// read as a bitmap (whose header alone would be two bytes). The sanitizers
// catch a read past it; the picture shows the value and no icon.
TEST_P(DrawTest, ValueWithTheIconBitIsNotDrawnAsABitmap) {
    MenuNode* v = add_node(Variable | Icon, "", 2, 20, 60, 7);
    v->data = mem_alloc(1);
    *static_cast<uint8_t*>(v->data) = 0x0A;
    std::vector<uint32_t> expected = text_picture(3, 21, "0A", 0x909090);
    clear_test_screen();
    menu_draw_node(v);
    EXPECT_EQ(snapshot(), expected);
}

TEST_P(DrawTest, VariableTextStaysInItsBuffer) {
    static double huge = 1e300;   // "%lf" of it runs to over 300 characters
    std::string long_name(400, 'n');
    MenuNode* unbound = add_node(Variable, "", 0, 0, 60, 7);
    text_assign(&unbound->a, long_name.c_str());
    MenuNode* big = add_node(Variable, "", 0, 10, 60, 7);
    big->data = &huge;
    big->options = OPT_EXTERNAL;
    big->value_type = VALUE_DOUBLE;
    menu_draw_node(unbound);
    menu_draw_node(big);
    EXPECT_NE(draw_pixel(1, 11), 0u);
}

TEST_P(DrawTest, IconDrawsItsPaletteBitmap) {
    uint8_t* bitmap = static_cast<uint8_t*>(mem_alloc(2 + 3));
    const uint8_t pixels[] = {3, 1, 40, 255, 200};
    std::memcpy(bitmap, pixels, sizeof pixels);
    MenuNode* icon = add_node(Icon, "", 5, 6, 3, 1);
    icon->data = bitmap;   // owned by the node
    fill_screen(0x808080);
    menu_draw_node(icon);
    EXPECT_EQ(draw_pixel(5, 6), icon_palette(40));
    EXPECT_EQ(draw_pixel(6, 6), 0x808080u);   // 255 is clear
    EXPECT_EQ(draw_pixel(7, 6), icon_palette(200));
    EXPECT_EQ(draw_pixel(8, 6), 0x808080u);
}

// A Filesystem window shows its path one line height after its title.
TEST_P(DrawTest, FilesystemWindowShowsItsPath) {
    style->look = 0;
    style->pad_x = style->pad_y = 3;
    MenuNode* plain = add_node(Container, "ab", 2, 2, 60, 20);
    clear_test_screen();
    menu_draw_node(plain);

    MenuNode* fs = add_node(Container | Filesystem, "ab", 2, 2, 60, 20);
    char* path = nullptr;
    text_dup_into(&path, "/tmp");
    fs->data = path;
    // Title at x 5, 7 pixels wide; the path starts a line height (5) further.
    draw_text(5 + 7 + 5, 5, "/tmp", 0x40A0E0);
    std::vector<uint32_t> expected = snapshot();
    clear_test_screen();
    menu_draw_node(fs);
    EXPECT_EQ(snapshot(), expected);
}

// The close box shows at the top-right corner of a closable hovered node while
// the pointer is near that corner.
struct CloseCase { const char* name; uint16_t options; uint8_t hover; int mx, my; bool shown; };
static const CloseCase CLOSE_CASES[] = {
    {"pointer on the corner", OPT_CLOSABLE, 1, 45, 12, true},
    {"pointer at the strip's left end", OPT_CLOSABLE, 1, 41, 18, true},
    {"pointer too far left", OPT_CLOSABLE, 1, 40, 12, false},
    {"pointer too low", OPT_CLOSABLE, 1, 45, 19, false},
    {"not hovered", OPT_CLOSABLE, 0, 45, 12, false},
    {"not closable", 0, 1, 45, 12, false},
};

TEST_P(DrawTest, CloseBoxAtTopRight) {
    style->look = 0;
    style->pad_x = style->pad_y = 3;
    style->back_colour = 0x000040;
    MenuNode* n = add_node(Container, "", 10, 10, 40, 20);   // box at x 41..49, y 10..18
    for (const CloseCase& c : CLOSE_CASES) {
        SCOPED_TRACE(c.name);
        n->options = c.options;
        n->hover = c.hover;
        point_at(c.mx, c.my);
        clear_test_screen();
        menu_draw_node(n);
        EXPECT_EQ(draw_pixel(41, 10) == 0x909090, c.shown);   // frame, dim colour
        EXPECT_EQ(draw_pixel(49, 18) == 0x909090, c.shown);
        EXPECT_EQ(draw_pixel(42, 14) == 0x000040, c.shown);   // background inside
        EXPECT_EQ(draw_pixel(43, 12) == 0xFFFFFF, c.shown);   // the cross
        EXPECT_EQ(draw_pixel(47, 12) == 0xFFFFFF, c.shown);
        EXPECT_EQ(draw_pixel(45, 14) == 0xFFFFFF, c.shown);
    }
}
