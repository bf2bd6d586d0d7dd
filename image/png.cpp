// image/png.cpp: PNG output of screen-buffer pictures over libpng, encoded
// in memory and saved whole (file_save); PNG input as plain RGB.
#include "image/png.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/util.h"

// libpng reports errors by calling back and never returning; the message is
// kept here and the callback jumps back to the setjmp in png_encode. The
// encoded bytes collect in memory, to be written in one go.
struct PngJob {
    char                  message[200];
    std::vector<uint8_t>* bytes;
};

static void on_png_error(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

static void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    job->bytes->insert(job->bytes->end(), data, data + size);
}

static void on_png_flush(png_structp) {}

// Everything libpng may jump out of lives here, with only trivial locals, so the
// jump skips no destructor.
static bool png_encode(const uint8_t* bits, int w, int h, int pitch, int bpp, const char* place, PngJob* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, on_png_write, on_png_flush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed over size: one filter for every row and the fastest compression
    // keep writing a screen-sized picture to a few milliseconds.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_text text;
    std::memset(&text, 0, sizeof text);
    if (place) {
        text.compression = PNG_TEXT_COMPRESSION_zTXt;
        text.key = const_cast<char*>(PNG_PLACE_KEYWORD);
        text.text = const_cast<char*>(place);
        text.text_length = std::strlen(place);
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // The buffers hold blue, green, red and, at 4 bytes, one unused byte.
    png_set_bgr(png);
    if (bpp == 4) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < h; y++) png_write_row(png, bits + size_t(y) * size_t(pitch));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

static bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool png_write_bgr(const char* path, const uint8_t* bits, int w, int h, int pitch, int bpp,
                   std::string* error, const char* place, bool new_only) {
    if (!path || !*path) return fail(error, "no output path");
    if (!bits || w <= 0 || h <= 0 || (bpp != 3 && bpp != 4) || pitch < w * bpp)
        return fail(error, "bad picture for " + std::string(path));

    std::vector<uint8_t> bytes;
    PngJob job = {};
    job.bytes = &bytes;
    if (!png_encode(bits, w, h, pitch, bpp, place, &job))
        return fail(error, "cannot write " + std::string(path) + ": " + job.message);
    char reason[300];
    const int flags = new_only ? SAVE_NEW_ONLY : SAVE_INTO_OTHER_FILES | SAVE_DASH_IS_STDOUT;
    if (!file_save(path, bytes.data(), bytes.size(), flags, reason, sizeof reason))
        return fail(error, "cannot write " + std::string(path) + ": " + reason);
    return true;
}

bool png_read_rgb(const char* path, std::vector<uint8_t>* rgb, int* w, int* h, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return fail(error, std::string("cannot read ") + path + ": " + image.message);
    if (image.width == 0 || image.height == 0 || image.width > PNG_READ_MAX_SIDE ||
        image.height > PNG_READ_MAX_SIDE) {
        png_image_free(&image);
        return fail(error, std::string("cannot read ") + path + ": picture too large");
    }
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        png_image_free(&image);
        rgb->clear();
        return fail(error, std::string("cannot read ") + path + ": " + image.message);
    }
    *w = int(image.width);
    *h = int(image.height);
    return true;
}

// As png_encode: what libpng may jump out of, with trivial locals only.
static bool png_find_place(FILE* file, size_t max_size, std::string* place, PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, on_png_error, on_png_warning);
    png_infop   info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Text chunks are limited to what a place may hold (and their
    // decompression with them), so a hostile one cannot ask for much.
    png_set_chunk_malloc_max(png, max_size + 4096);
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp texts = nullptr;
    const int n = png_get_text(png, info, &texts, nullptr);
    bool found = false;
    for (int k = 0; k < n && !found; k++)
        if (std::strcmp(texts[k].key, PNG_PLACE_KEYWORD) == 0 && texts[k].text_length <= max_size) {
            place->assign(texts[k].text, texts[k].text_length);
            found = true;
        }
    if (!found) std::snprintf(job->message, sizeof job->message, "no place in it");
    png_destroy_read_struct(&png, &info, nullptr);
    return found;
}

bool png_read_place(const char* path, size_t max_size, std::string* place, std::string* error) {
    // Never a FIFO or a device: opened without blocking, read only if regular.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(error, std::string("cannot read ") + path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, std::string("cannot read ") + path + ": not a regular file");
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return fail(error, std::string("cannot read ") + path + ": " + std::strerror(errno));
    }
    uint8_t signature[8] = {};
    const bool is_png = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    std::rewind(file);
    PngJob job = {};
    std::string found;
    const bool ok = is_png && png_find_place(file, max_size, &found, &job);
    std::fclose(file);
    if (!is_png) return fail(error, std::string(path) + ": not a PNG picture");
    if (!ok) return fail(error, std::string(path) + ": " + job.message);
    *place = found;
    return true;
}
