// util/util.h: numeric and string helpers shared by every subsystem.
#pragma once
#include <cstddef>
#include <cstdint>

// Ties and NaNs: dmax and dmin give their second argument on a tie; when the
// comparison fails (a NaN), dmax gives a and dmin gives b.
// Inline: the plot calls them per pixel.
inline double dmax(double a, double b) { return b >= a ? b : a; }
inline double dmin(double a, double b) { return b > a ? a : b; }
inline int    imax(int a, int b) { return a > b ? a : b; }
inline int    imin(int a, int b) { return a < b ? a : b; }
inline double dclamp0(double x) { return x < 0 ? 0.0 : x; }
inline int    iclamp0(int x) { return x < 0 ? 0 : x; }   // grid codes (negative) become black
inline double sqr(double x) { return x * x; }
int    to_lower_ascii(int c);       // c is taken as a signed char; only 'A'..'Z' change

// Random numbers from the program's own 15-bit generator (0..32767 per draw),
// the same sequence on every platform; rand_seed restarts it.
void   rand_seed(unsigned seed);
int    rand_next();                 // 0 .. 32767
double rand_real(double x);         // x * r / 32767.0, in [0, x]
int    rand_int(int n);             // 0 .. n - 1 for n >= 1

// Heap strings. An allocation failure ends the program with a message
// (mem_alloc), so callers never see a null string.
// The processors this process may run on (those taskset, a container's
// cpuset or a batch system gave it, which may be far fewer than the
// machine's), at least 1.
int usable_cpus();

void  text_assign(char** s, const char* t);     // frees the old *s, stores a copy of t
void  text_dup_into(char** s, const char* t);   // stores a copy of t without freeing *s
char* text_copy(char* dst, const char* src);    // strcpy; returns dst

void* mem_alloc(size_t n);                      // malloc that never returns null
void* mem_calloc(size_t n, size_t size);        // zeroed; never returns null
void* mem_realloc(void* p, size_t n);           // realloc that never returns null

// One policy for allocations the program cannot do without: they end it
// through mem_fail. Until mem_set_failure hands it the display's fatal-error
// path (which releases the display and shows the notice), it prints one line
// and exits with status 1. Operator new, and so the standard containers, go
// the same way.
void mem_set_failure(void (*fatal)(const char* message));
[[noreturn]] void mem_fail(size_t bytes);
// Picture-sized buffers that are filled whole: from 1 MB up, aligned to 2 MB
// and marked for huge pages where the system hands them out on request, so
// filling one costs a fault per 2 MB instead of per 4 KB page (at 8192x8192
// a third of the system time). A buffer used only in part is better a plain
// allocation, whose pages come only as far as it is used. Free with
// std::free. Null when out of memory; mem_calloc_big zeroes.
void* mem_alloc_big(size_t n);
void* mem_calloc_big(size_t n);

// Files. file_read_regular reads a whole regular file of at most max_size bytes
// into a new heap block (free with std::free; not null, even when empty). It
// never blocks on a FIFO and never reads a device: anything but a regular file,
// or a larger one, gives no block and a status saying why.
enum FileStatus { FILE_OK, FILE_MISSING, FILE_NOT_REGULAR, FILE_TOO_LARGE, FILE_UNREADABLE };
FileStatus  file_read_regular(const char* path, size_t max_size, uint8_t** data, size_t* size);
const char* file_status_text(FileStatus status);   // "not a regular file", ...

// file_save writes bytes to path whole or not at all: into a new file created
// exclusively beside the target, synced, then renamed over it; a replaced file
// keeps its permission bits. A symlink is followed to the file it names (which
// may not exist yet), so the link stays a link. A target that exists but is not
// a regular file is left alone unless SAVE_INTO_OTHER_FILES writes into it as it
// is (a device, a FIFO: /dev/stdout). False with a one-line reason on failure.
enum : int {
    SAVE_SPARE_READ_ONLY  = 1,   // a file without write permission (any write bit, for root) is left alone
    SAVE_INTO_OTHER_FILES = 2,
    SAVE_DASH_IS_STDOUT   = 4,   // the path "-" is standard output
    SAVE_NEW_ONLY         = 8,   // an existing path is never replaced: the save fails with "exists"
};
bool file_save(const char* path, const void* bytes, size_t size, int flags, char* reason,
               size_t reason_size);
