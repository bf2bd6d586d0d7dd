// tests/menu/scale_test.cpp: the menus at scales 1, 2 and 3: what the pointer
// hits is what is drawn under it, drags and snapping move windows in menu
// units, the pointer comes back in frame pixels, and the menu file keeps its
// units whatever the scale it was saved at.
#include "tests/support/menu_frames.h"

#include <cstdlib>

// Menu units: a screen of 320 x 240; the frame is that times the scale.
constexpr int UW = 320, UH = 240;

struct ScaledMenus : ::testing::TestWithParam<int> {   // param: the scale
    int s = 1;
    MenuNode *main = nullptr, *quit = nullptr, *zoom = nullptr, *popup = nullptr;

    void SetUp() override {
        s = GetParam();
        start(UW * s, UH * s, s);
    }
    void TearDown() override { reset_all(); }

    // Main at (20, 10): "Quit", then "Zoom", whose pop-up holds "x2" and "x4".
    void start(int frame_w, int frame_h, int scale) {
        reset_all();
        headless_start(frame_w, frame_h, 4);
        load_menu_test_font();
        MenuStyle* style = menu_default_style();
        style->pad_x = style->pad_y = 3.0f;
        headless_set_ticks(10000);
        menu_set_scale(scale);
        main = add_root("Main", 20, 10);
        quit = menu_add_item(main, "Quit");
        popup = menu_add_submenu(main, "Zoom");
        zoom = popup->link;
        menu_add_item(popup, "x2");
        menu_add_item(popup, "x4");
        // Sizes follow the children's of the frame before: three frames to settle.
        for (int i = 0; i < 3; i++) frame_at(frame_w - 1, frame_h - 1);
    }
    void frame_at(int x, int y, int buttons = 0) {
        headless_move(x, y, buttons);
        frame_pump();
        menu_update();
    }
    std::vector<uint32_t> frame() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < screen.screen_h; y++)
            for (int x = 0; x < screen.screen_w; x++) out.push_back(draw_pixel(x, y));
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(Scales, ScaledMenus, ::testing::Values(1, 2, 3));

// The frame pixels that differ between two frames, as a box.
struct Box { int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; };
static Box changed_box(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    Box box;
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) {
            if (a[size_t(y) * screen.screen_w + x] == b[size_t(y) * screen.screen_w + x]) continue;
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
        }
    return box;
}

// The lit box of "Quit" is found from the frames with and without the pointer on
// it; then the pointer walks every frame pixel of a row and of a column across
// it, one past each edge: the item is lit exactly on the pixels of its lit box,
// which is its box in menu units times the scale.
TEST_P(ScaledMenus, TheItemHitIsTheItemDrawnUnderThePointer) {
    const int mid_x = int(quit->abs_x + quit->w / 2) * s, mid_y = int(quit->abs_y + quit->h / 2) * s;
    const std::vector<uint32_t> idle = frame();
    frame_at(mid_x, mid_y);
    frame_at(mid_x, mid_y);
    ASSERT_TRUE(quit->hover);
    const Box lit = changed_box(idle, frame());
    EXPECT_EQ(lit.x0, int(quit->abs_x) * s);
    EXPECT_EQ(lit.y0, int(quit->abs_y) * s);
    EXPECT_EQ(lit.x1, int(quit->abs_x + quit->w) * s);
    EXPECT_EQ(lit.y1, int(quit->abs_y + quit->h) * s);

    for (int x = lit.x0 - 1; x <= lit.x1; x++) {
        frame_at(x, mid_y);
        ASSERT_EQ(quit->hover != 0, x >= lit.x0 && x < lit.x1) << "frame x " << x;
        EXPECT_EQ(input_state.mouse_x, x) << "the pointer is in frame pixels again";
    }
    for (int y = lit.y0 - 1; y <= lit.y1; y++) {
        frame_at(mid_x, y);
        ASSERT_EQ(quit->hover != 0, y >= lit.y0 && y < lit.y1) << "frame y " << y;
    }
}

// A press on the last frame pixel of "x4"'s block activates it; one pixel
// below, past its block, the press lands on the pop-up, not on the item.
TEST_P(ScaledMenus, APressOnTheLastPixelOfAnItemsBlockActivatesIt) {
    frame_at(int(zoom->abs_x + 2) * s, int(zoom->abs_y + 2) * s);
    frame_at(int(zoom->abs_x + 2) * s, int(zoom->abs_y + 2) * s);
    MenuNode* x4 = popup->first_child;   // the newest child
    ASSERT_STREQ(x4->s, "x4");
    frame_at(int(x4->abs_x + 2) * s, int(x4->abs_y + 2) * s);
    const int bottom = int(x4->abs_y + x4->h) * s - 1;
    frame_at(int(x4->abs_x + 2) * s, bottom, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, x4);
    frame_at(int(x4->abs_x + 2) * s, bottom);
    frame_at(int(x4->abs_x + 2) * s, bottom + 1, MOUSE_LEFT);
    EXPECT_NE(menu_state.activated_node, x4);
}

// Dragging by the title (below the top band, which rolls a window up) moves the window by the pointer's travel in menu units
// (whole blocks: half a block moves it nothing), and it is drawn where it went;
// near the screen's right edge it snaps to the frame's edge.
TEST_P(ScaledMenus, DragsMoveWindowsInMenuUnitsAndSnapToTheFramesEdge) {
    const int gx = int(main->abs_x + 2) * s, gy = int(main->abs_y + 8) * s;
    frame_at(gx, gy, MOUSE_LEFT);
    frame_at(gx + 30 * s + (s - 1), gy + 7 * s, MOUSE_LEFT);
    EXPECT_EQ(main->x, 50.0f);
    EXPECT_EQ(main->y, 17.0f);
    frame_at(gx + 30 * s + (s - 1), gy + 7 * s);
    frame_at(screen.screen_w - 1, screen.screen_h - 1);
    // The window's top-left pixel is drawn at its new place, in its outline colour.
    const uint32_t outline = draw_pixel(50 * s, 17 * s);
    EXPECT_NE(outline, draw_pixel(50 * s - 1, 17 * s));
    EXPECT_EQ(outline, draw_pixel(50 * s + s - 1, 17 * s + s - 1));

    const int gx2 = int(main->abs_x + 2) * s, gy2 = int(main->abs_y + 8) * s;
    frame_at(gx2, gy2, MOUSE_LEFT);
    frame_at(gx2, gy2, MOUSE_LEFT);
    // Right edge one unit short of the screen's (320 / 150 = 2 units of reach).
    const int target = int(float(UW) - main->w) - 1;
    frame_at(gx2 + (target - 50) * s, gy2, MOUSE_LEFT);
    EXPECT_EQ(main->x + main->w, float(UW));
    frame_at(gx2 + (target - 50) * s, gy2);
    frame_at(0, screen.screen_h - 1);
    const int right = int(main->abs_x + main->w) * s - 1;   // the last frame column of the window
    EXPECT_EQ(right, screen.screen_w - 1);
    EXPECT_NE(draw_pixel(right, int(main->abs_y) * s), 0u);
}

// The same tree saved at scale 2 on a frame twice the size gives the very bytes
// saved at scale 1 (positions and the screen's size in menu units), and either
// file loads at the other scale with every node where it was saved.
struct MenuFileScale : ScaledMenus {
    void SetUp() override {}
    // The tree at the scale, with Main dragged to (70, 45) and the pop-up torn off.
    std::vector<uint8_t> saved_at(int scale) {
        start(UW * scale, UH * scale, scale);
        s = scale;
        frame_at(int(main->abs_x + 2) * s, int(main->abs_y + 8) * s, MOUSE_LEFT);
        frame_at(int(main->abs_x + 52) * s, int(main->abs_y + 43) * s, MOUSE_LEFT);
        frame_at(0, screen.screen_h - 1);
        EXPECT_EQ(main->x, 70.0f);
        for (int i = 0; i < 3; i++) frame_at(int(zoom->abs_x + 2) * s, int(zoom->abs_y + 2) * s);
        frame_at(int(popup->abs_x + 5) * s, int(popup->abs_y + 1) * s, MOUSE_LEFT);   // its top band
        frame_at(int(popup->abs_x + 25) * s, int(popup->abs_y + 40) * s, MOUSE_LEFT);
        frame_at(0, screen.screen_h - 1);
        EXPECT_TRUE(popup->flags & Container) << "torn off";
        size_t size = 0;
        uint8_t* bytes = menu_save_bytes(&size);
        std::vector<uint8_t> out(bytes, bytes + size);
        std::free(bytes);
        return out;
    }
    struct Place { float x, y, w, h; };
    static std::vector<Place> places() {
        std::vector<Place> out;
        for (int i = 0; i < node_table.count; i++) {
            const MenuNode* n = node_table.nodes[i];
            out.push_back({n->x, n->y, n->w, n->h});
        }
        return out;
    }
};

TEST_F(MenuFileScale, SavedAtScale2LoadsUnchangedAtScale1) {
    const std::vector<uint8_t> at1 = saved_at(1), at2 = saved_at(2);
    ASSERT_FALSE(at1.empty());
    EXPECT_EQ(at1, at2);

    ASSERT_GT(menu_load_bytes(at2.data(), at2.size()), 0);
    const std::vector<Place> loaded_at_2 = places();
    start(UW, UH, 1);
    ASSERT_GT(menu_load_bytes(at2.data(), at2.size()), 0);
    const std::vector<Place> loaded_at_1 = places();
    ASSERT_EQ(loaded_at_1.size(), loaded_at_2.size());
    for (size_t i = 0; i < loaded_at_1.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded_at_1[i].x, loaded_at_2[i].x);
        EXPECT_EQ(loaded_at_1[i].y, loaded_at_2[i].y);
        EXPECT_EQ(loaded_at_1[i].w, loaded_at_2[i].w);
        EXPECT_EQ(loaded_at_1[i].h, loaded_at_2[i].h);
    }
    // And a frame later, laid out at scale 1, nothing has moved.
    frame_at(0, UH - 1);
    frame_at(0, UH - 1);
    size_t size = 0;
    uint8_t* again = menu_save_bytes(&size);
    EXPECT_EQ(std::vector<uint8_t>(again, again + size), at2);
    std::free(again);
}
