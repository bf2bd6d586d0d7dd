// util/util.h: numeric and string helpers shared by every subsystem.
#pragma once
#include <cstddef>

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
void  text_assign(char** s, const char* t);     // frees the old *s, stores a copy of t
void  text_dup_into(char** s, const char* t);   // stores a copy of t without freeing *s
char* text_copy(char* dst, const char* src);    // strcpy; returns dst

void* mem_alloc(size_t n);                      // malloc that never returns null
void* mem_calloc(size_t n, size_t size);        // zeroed; never returns null
// Picture-sized buffers: from 1 MB up, aligned to 2 MB and marked for huge
// pages where the system hands them out on request, so filling one costs a
// fault per 2 MB instead of per 4 KB page. Free with std::free. Null when out
// of memory; mem_calloc_big zeroes.
void* mem_alloc_big(size_t n);
void* mem_calloc_big(size_t n);
