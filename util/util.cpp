// util/util.cpp: the random number generator, heap strings, memory, the CPUs.
#include "util/util.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

// Small process-wide services: CPU count, ASCII case, random draws, allocation and C strings. Two
// static structs hold the state they share: rng carries the generator from draw to draw, and
// mem_policy holds the handler mem_fail calls first. The string copies allocate through mem_alloc,
// so running out of memory ends there, while the big-buffer functions return null.
int usable_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// Bytes from 0x80 up come back negative: 0xC4 gives -60.
int to_lower_ascii(int c) {
    c = static_cast<signed char>(c);
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// A linear congruential generator with 15-bit output, so rand_real's
// divisor 32767 is exactly the largest draw on every C library.
static struct { unsigned state = 1; } rng;

void rand_seed(unsigned seed) { rng.state = seed; }

int rand_next() {
    // Unsigned wraparound is the modulus, 2^32. From state 1 the new state is 2745024, and its
    // bits 16 to 30 give 41.
    rng.state = rng.state * 214013u + 2531011u;
    return static_cast<int>((rng.state >> 16) & 0x7FFF);
}

double rand_real(double x) { return x * rand_next() / 32767.0; }

// The 0.0001 keeps the top draw below n: for n = 6, 32767 gives 5.9999, cut to 5.
int rand_int(int n) { return static_cast<int>(rand_real(n - 0.0001)); }

static struct {
    void (*fatal)(const char* message) = nullptr;
} mem_policy;

void mem_set_failure(void (*fatal)(const char* message)) {
    mem_policy.fatal = fatal;
    // Operator new does not tell its handler the size, so 0 picks the message without a byte
    // count.
    std::set_new_handler([] { mem_fail(0); });
}

void mem_fail(size_t bytes) {
    char message[80];
    if (bytes) std::snprintf(message, sizeof message, "Not enough memory (%zu bytes)", bytes);
    else std::snprintf(message, sizeof message, "Not enough memory");
    // If the handler returns, the lines below still end the program.
    if (mem_policy.fatal) mem_policy.fatal(message);
    std::fprintf(stderr, "vremble: %s\n", message);
    std::exit(1);
}

void* mem_alloc(size_t n) {
    // malloc(0) may return null, which would look like a failure.
    void* p = std::malloc(n ? n : 1);
    if (!p) mem_fail(n);
    return p;
}

void* mem_realloc(void* p, size_t n) {
    void* q = std::realloc(p, n ? n : 1);
    if (!q) mem_fail(n);
    return q;
}

static const size_t HUGE_PAGE = size_t(2) << 20;

void* mem_alloc_big(size_t n) {
    if (n < HUGE_PAGE / 2) return std::malloc(n ? n : 1);
#if defined(__linux__)
    // Rounds up to whole huge pages, 3 MB to 4 MB; a sum that wraps comes out below n and is
    // refused next.
    const size_t rounded = (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (rounded < n) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, HUGE_PAGE, rounded) != 0) return nullptr;
    madvise(p, rounded, MADV_HUGEPAGE);   // a hint: without huge pages, small ones serve
    return p;
#else
    return std::malloc(n);
#endif
}

void* mem_calloc_big(size_t n) {
    void* p = mem_alloc_big(n);
    // Only the n requested bytes are zeroed, not the rounded-up tail.
    if (p) std::memset(p, 0, n ? n : 1);
    return p;
}

void* mem_calloc(size_t n, size_t size) {
    void* p = std::calloc(n ? n : 1, size ? size : 1);
    if (!p) mem_fail(n * size);
    return p;
}

void text_dup_into(char** s, const char* t) {
    size_t n = std::strlen(t) + 1;
    char* copy = static_cast<char*>(mem_alloc(n));
    std::memcpy(copy, t, n);
    *s = copy;
}

void text_assign(char** s, const char* t) {
    char* old = *s;          // t may point into the old string: copy first
    text_dup_into(s, t);
    std::free(old);
}

char* text_copy(char* dst, const char* src) { return std::strcpy(dst, src); }
