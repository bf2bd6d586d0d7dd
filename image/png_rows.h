// image/png_rows.h: PNG pictures a row at a time, for pictures too large to
// hold (a poster stitched from its tiles), and the test of a finished picture.
#pragma once
#include <cstdint>
#include <string>

// Whether path is a regular file holding a whole 8-bit RGB PNG of w x h:
// libpng reads every row and the end chunk, checksums and all. False with
// the reason in *why (a missing file, another size, a picture cut short).
bool png_complete(const char* path, int w, int h, std::string* why);

// Reads an 8-bit RGB PNG (not interlaced: the renderer's) a row at a time.
struct PngRowReader;
PngRowReader* png_rows_open(const char* path, int* w, int* h, std::string* error);
bool          png_rows_read(PngRowReader* r, uint8_t* rgb, std::string* error);   // the next row, w * 3 bytes
void          png_rows_close(PngRowReader* r);

// Writes a w x h 8-bit RGB PNG a row at a time into a new file beside path,
// which png_rows_finish syncs and renames over path once every row is in:
// path is only ever replaced by a whole picture. Each call says why it
// failed; after a failure, or to give up, png_rows_abandon removes the file.
struct PngRowWriter;
PngRowWriter* png_rows_create(const char* path, int w, int h, std::string* error);
bool          png_rows_write(PngRowWriter* wr, const uint8_t* rgb, std::string* error);
bool          png_rows_finish(PngRowWriter* wr, std::string* error);               // frees wr
void          png_rows_abandon(PngRowWriter* wr);                                  // frees wr
