// image/png_rows.cpp: reading and writing PNG pictures row by row over
// libpng, and the test that a picture file is whole.
#include "image/png_rows.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libpng reports an error by calling back and never returning: the message
// is kept here and the callback jumps back to the setjmp of the call in
// progress. Every function that may jump keeps only trivial locals.
struct PngRowReader {
    FILE*       file = nullptr;
    png_structp png = nullptr;
    png_infop   info = nullptr;
    int         w = 0, h = 0, row = 0;
    // libpng gets this address as its error pointer and on_error fills it; the 200 written there
    // must match this size.
    char        message[200] = "";
};

struct PngRowWriter {
    FILE*       file = nullptr;
    png_structp png = nullptr;
    png_infop   info = nullptr;
    int         w = 0, h = 0, row = 0;
    char        message[200] = "";
    std::string path, temp;
};

// Keeps the text first, cut to 199 characters, because the jump abandons this call. It lands in
// the wrapper function that last called setjmp, which then returns false.
static void on_error(png_structp png, png_const_charp message) {
    char* out = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(out, 200, "%s", message);
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints to stderr; after a warning the work
// simply goes on.
static void on_warning(png_structp, png_const_charp) {}

// The result is false in every case, so a bool function can return it directly; those that return
// pointers ignore it. A null error drops the reason.
static bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Reads the header; false with the reason in r->message.
static bool reader_start(PngRowReader* r) {
    // A setjmp target dies when its function returns, so reader_row and the writer's functions
    // each set their own before calling libpng.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_init_io(r->png, r->file);
    png_read_info(r->png, r->info);
    // With these three settled, a row is exactly w * 3 bytes and a single pass delivers finished
    // rows in order, so no conversions are set up.
    if (png_get_bit_depth(r->png, r->info) != 8 || png_get_color_type(r->png, r->info) != PNG_COLOR_TYPE_RGB ||
        png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE) {
        std::snprintf(r->message, sizeof r->message, "not an 8-bit RGB picture");
        return false;
    }
    r->w = int(png_get_image_width(r->png, r->info));
    r->h = int(png_get_image_height(r->png, r->info));
    return true;
}

PngRowReader* png_rows_open(const char* path, int* w, int* h, std::string* error) {
    struct stat st;
    if (stat(path, &st) != 0) {
        fail(error, std::string(path) + ": " + std::strerror(errno));
        return nullptr;
    }
    // Tested before fopen, which could block on a FIFO until something writes to it.
    if (!S_ISREG(st.st_mode)) {
        fail(error, std::string(path) + ": not a regular file");
        return nullptr;
    }
    PngRowReader* r = new PngRowReader;
    r->file = std::fopen(path, "rb");
    if (!r->file) {
        fail(error, std::string(path) + ": " + std::strerror(errno));
        delete r;
        return nullptr;
    }
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r->message, on_error, on_warning);
    r->info = r->png ? png_create_info_struct(r->png) : nullptr;
    // A null info means that one of the two creations failed; otherwise reader_start has left the
    // reason in message. png_rows_close copes with either half-built state.
    if (!r->info || !reader_start(r)) {
        fail(error, std::string(path) + ": " + (r->info ? r->message : "out of memory"));
        png_rows_close(r);
        return nullptr;
    }
    *w = r->w;
    *h = r->h;
    return r;
}

static bool reader_row(PngRowReader* r, uint8_t* rgb) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_row(r->png, rgb, nullptr);
    // After the last row, the end chunk: a picture cut short fails here.
    if (++r->row == r->h) png_read_end(r->png, nullptr);
    return true;
}

bool png_rows_read(PngRowReader* r, uint8_t* rgb, std::string* error) {
    if (r->row >= r->h) return fail(error, "no rows left");
    if (!reader_row(r, rgb)) return fail(error, r->message);
    return true;
}

void png_rows_close(PngRowReader* r) {
    if (!r) return;
    if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    if (r->file) std::fclose(r->file);
    delete r;
}

bool png_complete(const char* path, int w, int h, std::string* why) {
    int pw = 0, ph = 0;
    std::string error;
    PngRowReader* r = png_rows_open(path, &pw, &ph, &error);
    if (!r) return fail(why, error);
    // Compared before the buffer is made, so w * 3 below is also the row size of the file itself.
    if (pw != w || ph != h) {
        png_rows_close(r);
        return fail(why, std::string(path) + ": " + std::to_string(pw) + "x" + std::to_string(ph) + ", not " +
                             std::to_string(w) + "x" + std::to_string(h));
    }
    uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(w) * 3));
    bool ok = row != nullptr;
    // Each row overwrites the one before, as only success matters. The loop stops at the first
    // failure; an error still empty afterwards means that malloc failed.
    for (int y = 0; ok && y < h; y++) ok = png_rows_read(r, row, &error);
    std::free(row);
    png_rows_close(r);
    if (ok) return true;
    return fail(why, std::string(path) + ": " + (error.empty() ? "out of memory" : "not a whole picture (" + error + ")"));
}

// ---- Writing -----------------------------------------------------------------------

static bool writer_start(PngRowWriter* wr) {
    if (setjmp(png_jmpbuf(wr->png))) return false;
    png_init_io(wr->png, wr->file);
    png_set_IHDR(wr->png, wr->info, png_uint_32(wr->w), png_uint_32(wr->h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // As the renderer's pictures: one filter, the fastest compression.
    png_set_filter(wr->png, 0, PNG_FILTER_SUB);
    png_set_compression_level(wr->png, 1);
    png_write_info(wr->png, wr->info);
    return true;
}

PngRowWriter* png_rows_create(const char* path, int w, int h, std::string* error) {
    struct stat st;
    // A missing path passes. A device or FIFO is refused, since the final rename would put a
    // regular file in its place.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        fail(error, std::string("cannot write ") + path + ": not a regular file; left as it is");
        return nullptr;
    }
    PngRowWriter* wr = new PngRowWriter;
    wr->w = w;
    wr->h = h;
    wr->path = path;
    const size_t slash = wr->path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : wr->path.substr(0, slash);
    const std::string name = slash == std::string::npos ? wr->path : wr->path.substr(slash + 1);
    // The same folder as path keeps the rename within one directory. "out/a.png" gives
    // "out/.a.png.XXXXXX", and "a.png" gives "./.a.png.XXXXXX"; mkostemp then fills in the X's in
    // place.
    wr->temp = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(&wr->temp[0], O_CLOEXEC);
    if (fd < 0) {
        fail(error, "cannot create a file in " + folder + ": " + std::strerror(errno));
        delete wr;
        return nullptr;
    }
    // The mask can only be read by setting it, so it is put back at once. mkostemp makes the file
    // 0600; a mask of 022 turns that into 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);   // as a file made the ordinary way
    wr->file = fdopen(fd, "wb");
    // Once fdopen succeeds, fclose closes fd as well; only on its failure must fd be closed by
    // hand.
    if (!wr->file) close(fd);
    wr->png = wr->file ? png_create_write_struct(PNG_LIBPNG_VER_STRING, wr->message, on_error, on_warning) : nullptr;
    wr->info = wr->png ? png_create_info_struct(wr->png) : nullptr;
    if (!wr->info || !writer_start(wr)) {
        fail(error, "cannot write " + wr->path + ": " + (wr->info ? wr->message : "out of memory"));
        png_rows_abandon(wr);
        return nullptr;
    }
    return wr;
}

static bool writer_row(PngRowWriter* wr, const uint8_t* rgb) {
    if (setjmp(png_jmpbuf(wr->png))) return false;
    png_write_row(wr->png, rgb);
    // The last row also brings the end chunk, so png_rows_finish has only the file itself left to
    // deal with.
    if (++wr->row == wr->h) png_write_end(wr->png, nullptr);
    return true;
}

bool png_rows_write(PngRowWriter* wr, const uint8_t* rgb, std::string* error) {
    if (wr->row >= wr->h) return fail(error, "cannot write " + wr->path + ": too many rows");
    if (!writer_row(wr, rgb)) return fail(error, "cannot write " + wr->path + ": " + wr->message);
    return true;
}

// Releases memory and the stream but leaves the disk alone: after a successful rename temp names
// nothing, and png_rows_abandon unlinks it beforehand.
static void writer_free(PngRowWriter* wr) {
    if (wr->png) png_destroy_write_struct(&wr->png, wr->info ? &wr->info : nullptr);
    if (wr->file) std::fclose(wr->file);
    wr->file = nullptr;
    delete wr;
}

bool png_rows_finish(PngRowWriter* wr, std::string* error) {
    if (wr->row != wr->h) {
        // Copied because png_rows_abandon frees wr while the message still needs the name.
        const std::string path = wr->path;
        png_rows_abandon(wr);
        return fail(error, "cannot write " + path + ": rows missing");
    }
    // The data is synced before the rename, so path does not come to name contents still held only
    // in memory. errno is saved at once, as fclose may change it.
    bool ok = std::fflush(wr->file) == 0 && fsync(fileno(wr->file)) == 0;
    int err = errno;
    // Runs even after a failed sync, so the stream is closed once; the first error is the one
    // kept, and clearing file stops writer_free from closing it again.
    if (std::fclose(wr->file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    wr->file = nullptr;
    if (ok && rename(wr->temp.c_str(), wr->path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    const std::string path = wr->path;
    if (!ok) {
        png_rows_abandon(wr);
        return fail(error, "cannot write " + path + ": " + std::strerror(err));
    }
    writer_free(wr);
    return true;
}

void png_rows_abandon(PngRowWriter* wr) {
    if (!wr) return;
    unlink(wr->temp.c_str());
    writer_free(wr);
}
