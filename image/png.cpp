// image/png.cpp: PNG output of screen-buffer pictures, deflated in bands on
// every CPU over zlib, encoded in memory and saved whole (file_save); PNG
// input (the place, plain RGB) over libpng.
#include "image/png.h"

#include <png.h>
#include <pthread.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/util.h"

// The picture data is cut into bands of whole rows, each filtered and
// deflated on its own (raw deflate, ended byte-aligned by a sync flush), so the
// bands compress on every CPU at once and join into one zlib stream. A band's
// rows follow from the width alone: the file's bytes never depend on the
// machine or on the number of threads.
constexpr size_t BAND_BYTES = 64 * 1024;   // filtered bytes a band aims at
constexpr size_t IDAT_MAX = 1 << 20;        // data bytes of one IDAT chunk at most

PngWriter png_writer;

void png_writer_reset() { png_writer = {}; }

int png_band_rows(int w) {
    const size_t row = 1 + size_t(w) * 3;
    return int(std::max<size_t>(1, std::min<size_t>(BAND_BYTES / row, size_t(INT32_MAX))));
}

// One band of rows: filled by whichever thread takes it, read once all have joined.
struct PngBand {
    int      y0 = 0, rows = 0;
    uint8_t* chunks = nullptr;   // its IDAT chunks, framed and checked (malloc'd)
    size_t   chunks_size = 0;
    uint32_t adler = 1;          // of its filtered rows, to combine into the stream's
    size_t   filtered_size = 0;
    bool     ok = false;
};

struct PngEncode {
    const uint8_t*    bits;
    int               w, h, pitch, bpp;
    PngBand*          bands;
    int               band_count;
    std::atomic<int>  next;
};

static void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// Writes one chunk (length, type, data, CRC) at out; returns the bytes written.
static size_t put_chunk(uint8_t* out, const char* type, const uint8_t* data, size_t size) {
    put_u32(out, uint32_t(size));
    std::memcpy(out + 4, type, 4);
    if (size) std::memcpy(out + 8, data, size);
    put_u32(out + 8 + size, uint32_t(crc32(0, out + 4, uInt(4 + size))));
    return 12 + size;
}

// The SUB filter on RGB: each byte less the one a pixel to its left. The
// buffers hold blue, green, red and, at 4 bytes, one unused byte.
template <int BPP>
static void filter_row(const uint8_t* src, int w, uint8_t* out) {
    *out++ = 1;
    uint8_t r0 = 0, g0 = 0, b0 = 0;
    for (int x = 0; x < w; x++, src += BPP, out += 3) {
        const uint8_t r = src[2], g = src[1], b = src[0];
        out[0] = uint8_t(r - r0); out[1] = uint8_t(g - g0); out[2] = uint8_t(b - b0);
        r0 = r; g0 = g; b0 = b;
    }
}

// Filters and deflates one band into its IDAT chunks; the first band opens
// the zlib stream, the last one finishes the deflate data.
static bool band_encode(const PngEncode* e, PngBand* band) {
    const size_t row = 1 + size_t(e->w) * 3;
    band->filtered_size = row * size_t(band->rows);
    uint8_t* filtered = static_cast<uint8_t*>(std::malloc(band->filtered_size));
    if (!filtered) return false;
    for (int k = 0; k < band->rows; k++) {
        const uint8_t* src = e->bits + size_t(band->y0 + k) * size_t(e->pitch);
        if (e->bpp == 3) filter_row<3>(src, e->w, filtered + size_t(k) * row);
        else             filter_row<4>(src, e->w, filtered + size_t(k) * row);
    }
    band->adler = uint32_t(adler32(adler32(0, nullptr, 0), filtered, uInt(band->filtered_size)));

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::free(filtered);
        return false;
    }
    // A sync flush adds an empty stored block (5 bytes) to what the bound allows.
    const bool   first = band->y0 == 0, last = band->y0 + band->rows == e->h;
    const size_t head = first ? 2 : 0;
    const size_t bound = head + deflateBound(&z, uLong(band->filtered_size)) + 16;
    uint8_t*     data = static_cast<uint8_t*>(std::malloc(bound));
    bool         ok = data != nullptr;
    size_t       size = 0;
    if (ok) {
        // Level 1 and a 32 KiB window, in the header's terms.
        if (first) { data[0] = 0x78; data[1] = 0x01; }
        z.next_in = filtered;
        z.avail_in = uInt(band->filtered_size);
        z.next_out = data + head;
        z.avail_out = uInt(bound - head);
        const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        size = bound - z.avail_out;
    }
    deflateEnd(&z);
    std::free(filtered);
    const size_t pieces = (size + IDAT_MAX - 1) / IDAT_MAX;
    band->chunks = ok ? static_cast<uint8_t*>(std::malloc(size + 12 * pieces)) : nullptr;
    if (band->chunks)
        for (size_t at = 0; at < size; at += IDAT_MAX)
            band->chunks_size += put_chunk(band->chunks + band->chunks_size, "IDAT", data + at,
                                           std::min(IDAT_MAX, size - at));
    std::free(data);
    return band->chunks != nullptr;
}

// Each thread takes the next band until none is left.
static void* encode_bands(void* arg) {
    PngEncode* e = static_cast<PngEncode*>(arg);
    for (int k; (k = e->next.fetch_add(1)) < e->band_count;) e->bands[k].ok = band_encode(e, &e->bands[k]);
    return nullptr;
}

// The whole file in *bytes: signature, header, the place, the bands' IDAT
// chunks, the stream's check in one more, the end.
static bool png_encode(const uint8_t* bits, int w, int h, int pitch, int bpp, const char* place,
                       std::vector<uint8_t>* bytes, std::string* why) {
    uint8_t* text = nullptr;
    size_t   text_size = 0;
    if (place) {
        // Keyword, its terminator, the compression method (0: zlib), the text.
        const size_t key = std::strlen(PNG_PLACE_KEYWORD) + 2, length = std::strlen(place);
        uLongf       packed = compressBound(uLong(length));
        text = static_cast<uint8_t*>(std::malloc(key + packed));
        if (!text || compress2(text + key, &packed, reinterpret_cast<const Bytef*>(place), uLong(length), 9) != Z_OK) {
            std::free(text);
            *why = "out of memory";
            return false;
        }
        std::memcpy(text, PNG_PLACE_KEYWORD, key - 1);
        text[key - 1] = 0;
        text_size = key + packed;
    }

    const int band_rows = png_band_rows(w);
    const int band_count = int((int64_t(h) + band_rows - 1) / band_rows);
    std::vector<PngBand> bands(static_cast<size_t>(band_count));
    for (int k = 0; k < band_count; k++) {
        bands[size_t(k)].y0 = k * band_rows;
        bands[size_t(k)].rows = std::min(band_rows, h - k * band_rows);
    }
    PngEncode e = {bits, w, h, pitch, bpp, bands.data(), band_count, {0}};
    const int threads = std::min(png_writer.threads > 0 ? png_writer.threads : usable_cpus(), band_count);
    // A helper that cannot start only leaves more bands to the others.
    std::vector<pthread_t> helpers;
    for (int k = 1; k < threads; k++) {
        pthread_t t;
        if (pthread_create(&t, nullptr, encode_bands, &e) == 0) helpers.push_back(t);
    }
    encode_bands(&e);
    for (pthread_t t : helpers) pthread_join(t, nullptr);

    bool     ok = true;
    size_t   total = 8 + 25 + (place ? 12 + text_size : 0) + 16 + 12;
    uint32_t adler = 1;
    for (const PngBand& band : bands) {
        ok = ok && band.ok;
        total += band.chunks_size;
        adler = uint32_t(adler32_combine(adler, band.adler, z_off_t(band.filtered_size)));
    }
    if (ok) {
        bytes->resize(total);
        uint8_t* out = bytes->data();
        static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::memcpy(out, SIGNATURE, 8);
        size_t  at = 8;
        uint8_t ihdr[13] = {};
        put_u32(ihdr, uint32_t(w));
        put_u32(ihdr + 4, uint32_t(h));
        ihdr[8] = 8;   // bits per sample
        ihdr[9] = 2;   // RGB; compression, filter method and interlace stay 0
        at += put_chunk(out + at, "IHDR", ihdr, sizeof ihdr);
        if (place) at += put_chunk(out + at, "zTXt", text, text_size);
        for (const PngBand& band : bands) {
            std::memcpy(out + at, band.chunks, band.chunks_size);
            at += band.chunks_size;
        }
        uint8_t check[4];
        put_u32(check, adler);
        at += put_chunk(out + at, "IDAT", check, 4);
        at += put_chunk(out + at, "IEND", nullptr, 0);
    } else {
        *why = "out of memory";
    }
    for (PngBand& band : bands) std::free(band.chunks);
    std::free(text);
    return ok;
}

// libpng reports errors by calling back and never returning; the message is
// kept here and the callback jumps back to the reader's setjmp.
struct PngJob {
    char message[200];
};

static void on_png_error(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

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
    std::string          why;
    if (!png_encode(bits, w, h, pitch, bpp, place, &bytes, &why))
        return fail(error, "cannot write " + std::string(path) + ": " + why);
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
