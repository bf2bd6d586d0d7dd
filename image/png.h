// image/png.h: writing frame-buffer pictures as PNG files, and reading
// PNG files back as plain RGB (for tests and checks).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes a w x h picture as an 8-bit RGB PNG. The pixels are bpp (3 or 4) bytes
// each, blue, green, red (a fourth byte is ignored), rows pitch bytes apart: the
// layout of the screen buffers. A regular (or missing) file is written beside
// itself and renamed into place, so a failure never leaves a partial file; a
// symlink's target is replaced the same way; a device or FIFO (/dev/stdout) is
// written as it is; "-" is standard output. Returns false with a one-line reason
// in *error on failure.
// With place (not null), the picture carries it as a compressed text chunk
// under PNG_PLACE_KEYWORD; with new_only, an existing path is never replaced
// (the write fails with "exists").
constexpr const char* PNG_PLACE_KEYWORD = "vremble place";
// The rows are SUB-filtered and deflated at level 1 in bands of png_band_rows(w)
// rows, on as many threads as the process has CPUs (at most one a band): the
// bytes written depend on the picture alone.
bool png_write_bgr(const char* path, const uint8_t* bits, int w, int h, int pitch, int bpp,
                   std::string* error, const char* place = nullptr, bool new_only = false);
int png_band_rows(int w);   // rows each band holds at width w (the last one may hold fewer)

// Set by tests, read by png_write_bgr: the threads it encodes on (0, the start
// value: one for each CPU the process may use).
struct PngWriter {
    int threads = 0;
};
extern PngWriter png_writer;
void png_writer_reset();

// The place a PNG carries (its PNG_PLACE_KEYWORD text, before the picture
// data). False with a one-line reason: not a readable regular file, not a
// PNG, no place in it, or one longer than max_size bytes.
bool png_read_place(const char* path, size_t max_size, std::string* place, std::string* error);

// Reads any PNG as 8-bit RGB: rgb gets w * h * 3 bytes, rows top first, red first.
// Pictures wider or taller than PNG_READ_MAX_SIDE are refused, so a hostile
// header cannot ask for an enormous buffer. Returns false with a reason on failure.
constexpr int PNG_READ_MAX_SIDE = 16384;
bool png_read_rgb(const char* path, std::vector<uint8_t>* rgb, int* w, int* h, std::string* error);
