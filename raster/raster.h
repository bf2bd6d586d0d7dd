// raster/raster.h: per-format pixel operations, lines, colour arithmetic,
// blended pixels and the text modes. All drawing goes through these tables,
// filled once per pixel format, never tested per pixel.
#pragma once
#include <cstdint>

constexpr uint32_t TRANSPARENT_RGB = 0x123456;   // glyph pixel bytes 0x56, 0x34, 0x12

// The part of a w x h box at (x, y) that lies on the screen: columns x0 .. x1 - 1
// and rows y0 .. y1 - 1. False when none of it does (a width or height of 0 or
// less included). 64-bit, so no position plus size can overflow. Every drawing
// call that covers a box clips it here.
struct ScreenRect {
    int x0, y0, x1, y1;
};
bool clip_to_screen(int64_t x, int64_t y, int64_t w, int64_t h, ScreenRect* out);

// Every slot clips against the screen; points off it are ignored.
struct PixelOps {
    void     (*put_pixel)(int x, int y, uint32_t colour);           // draw buffer
    uint32_t (*get_pixel)(int x, int y);                            // draw buffer; 0 off screen
    void     (*blit_image)(int x, int y, const uint8_t* bitmap);    // icon: w, h, palette indices; 255 clear
    void     (*fill_rect)(int x, int y, int w, int h, uint32_t colour);
    void     (*frame_rect)(int x, int y, int w, int h, uint32_t colour);   // (w+1) x (h+1) outline
    void     (*put_display_pixel)(int x, int y, uint32_t colour);   // display surface, while locked
    // colours[k] at (x + k, y) on the display surface, k < n, while locked;
    // what lies off screen is left out
    void     (*put_display_span)(int x, int y, const uint32_t* colours, int n);
};
extern PixelOps pixel_ops;
void select_pixel_ops();               // after any change of screen.bytes_per_pixel; 3 or 4 only
uint32_t icon_palette(uint8_t index);  // the 256-colour palette of icon bitmaps

void     draw_line(float x0, float y0, float x1, float y1, uint32_t colour);  // both ends drawn
uint32_t colour_mul(uint32_t a, uint32_t b);
uint32_t colour_screen(uint32_t a, uint32_t b);

enum : int { TEXT_TINT = 0, TEXT_DARKEN = 1, TEXT_LIGHTEN = 2, TEXT_MIX = 3 };

using PixelFn = void (*)(int x, int y, uint32_t colour);
using GlyphFn = void (*)(int x, int y, const uint8_t* glyph, uint32_t colour);

// Written by select_blend_ops and set_text_mode; read by text and menu drawing.
struct BlendOps {
    PixelFn darken_pixel = nullptr;    // null until the first font load
    PixelFn lighten_pixel = nullptr;
    PixelFn text_plot = nullptr;       // per-pixel operation of the text mode
    GlyphFn text_blit = nullptr;       // whole-glyph copy of the text mode; glyph must be on screen
    int     text_mode = TEXT_LIGHTEN;
};
extern BlendOps blend_ops;
void select_blend_ops();               // per-format blends, then re-applies the text mode
void set_text_mode(int mode);          // 0..3; other values are recorded and change nothing else

void draw_lighten_line(float x0, float y0, float x1, float y1, uint32_t colour);

// Drawing at an integer scale: from raster_scale_begin(s) to raster_scale_end()
// the screen reads as the frame divided by s (rounded up: the last blocks may
// stick out of the frame, and are cut), and the pixel slots but the display's,
// the blends, the text copies and both lines take pixels of that screen and
// cover blocks of s x s frame pixels. So whatever is drawn scaled is the same
// drawing at scale 1 enlarged s times, where what lies beneath is made of such
// blocks; a blend is applied to each frame pixel of its block, so a picture seen
// through it keeps its own resolution. The display must not change meanwhile.
// Begin returns false, changing nothing, for s <= 1 or inside a scaled section
// (s is cut to RASTER_SCALE_MAX); end ends a section, if one is open.
constexpr int RASTER_SCALE_MAX = 8;
bool raster_scale_begin(int s);
void raster_scale_end();
int  raster_scale_now();               // s inside a section, else 1

// Hands the display the choice of these tables, so that they follow every
// set-up and change of screen.bytes_per_pixel: the pixel table each time, the
// blends too when the format changed (before that the first font load chooses
// them). Part of a program's set-up, before the display's.
void raster_attach();

void raster_reset();                   // empty tables, text mode 2
