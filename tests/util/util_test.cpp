// tests/util/util_test.cpp: ties and NaNs of min/max, lower-casing, random ranges, heap strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/support.h"
#include "util/util.h"

struct Util : ::testing::Test {
    void SetUp() override { reset_all(); }
};

TEST_F(Util, MinMaxReturnSecondOnTieAndFollowNanRules) {
    double zero = 0.0, neg_zero = -0.0;
    EXPECT_TRUE(std::signbit(dmax(zero, neg_zero)));   // tie: second argument
    EXPECT_TRUE(std::signbit(dmin(zero, neg_zero)));
    EXPECT_FALSE(std::signbit(dmax(neg_zero, zero)));
    EXPECT_TRUE(std::isnan(dmin(1.0, NAN)));
    EXPECT_EQ(dmax(1.0, NAN), 1.0);
    EXPECT_TRUE(std::isnan(dmax(NAN, 1.0)));
    EXPECT_EQ(dmin(NAN, 1.0), 1.0);
    EXPECT_EQ(imax(-3, 2), 2);
    EXPECT_EQ(imin(-3, 2), -3);
    EXPECT_EQ(iclamp0(-4), 0);
    EXPECT_EQ(iclamp0(0xFFFFFF), 0xFFFFFF);
    EXPECT_EQ(dclamp0(-0.5), 0.0);
    EXPECT_EQ(sqr(-3.0), 9.0);
}

TEST_F(Util, ToLowerAsciiChangesOnlyCapitals) {
    EXPECT_EQ(to_lower_ascii('A'), 'a');
    EXPECT_EQ(to_lower_ascii('Z'), 'z');
    for (int c : {'@', '[', '0', 'a', 'z', '~'}) EXPECT_EQ(to_lower_ascii(c), c);
    EXPECT_EQ(to_lower_ascii(0xC1), static_cast<signed char>(0xC1));   // bytes above 127 unchanged
}

TEST_F(Util, RandomNumbersStayInRange) {
    int lo = 1 << 30, hi = -1;
    for (int i = 0; i < 100000; i++) {
        int v = rand_int(0x1000000);
        lo = imin(lo, v);
        hi = imax(hi, v);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 0x1000000);
    }
    EXPECT_LT(lo, 0x1000);
    EXPECT_GT(hi, 0xFFF000);
    for (int i = 0; i < 1000; i++) {
        double r = rand_real(2.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 2.0);
    }
}

// The generator's own sequence: state = state * 214013 + 2531011 (mod 2^32), and
// each draw is bits 16..30 of the new state. From seed 1 the states are 2745024
// (0x0029E2C0, draw 0x29 = 41), 3357800067 (0xC823F683, draw 0x4823 = 18467),
// 415139642 (0x18BE873A, draw 0x18BE = 6334) and 3884216597 (0xE7847115, draw
// 0x6784 = 26500). Menu Colour and the noise look draw from it.
TEST_F(Util, RandomSequenceFromSeedOneIsFixed) {
    rand_seed(1);
    for (int expected : {41, 18467, 6334, 26500}) EXPECT_EQ(rand_next(), expected);
    rand_seed(1);   // starts over
    // rand_int(10) is trunc(9.9999 * draw / 32767).
    for (int expected : {0, 5, 1, 8}) EXPECT_EQ(rand_int(10), expected);
}

TEST_F(Util, TextAssignReplacesAndCopies) {
    char* s = nullptr;
    text_assign(&s, "abc");   // a null slot allocates without freeing
    EXPECT_STREQ(s, "abc");
    text_assign(&s, s + 1);   // a source inside the old string survives the free
    EXPECT_STREQ(s, "bc");
    char* t = nullptr;
    text_dup_into(&t, "");
    EXPECT_STREQ(t, "");
    char buf[8];
    EXPECT_EQ(text_copy(buf, "xy"), buf);
    EXPECT_STREQ(buf, "xy");
    std::free(s);
    std::free(t);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (The sanitizers stop a huge allocation themselves, before it can fail.)
static void exit_with_message(const char* message) {
    std::fprintf(stderr, "fatal: %s\n", message);
    std::exit(3);
}

// Every allocation the program cannot do without goes one way: through the
// fatal-error path once one is set, a line and status 1 before.
TEST(UtilMemory, FailedAllocationsEndThroughOnePath) {
    const size_t huge = size_t(1) << 62;
    EXPECT_EXIT(mem_alloc(huge), ::testing::ExitedWithCode(1), "vremble: Not enough memory");
    EXPECT_EXIT(
        {
            mem_set_failure(exit_with_message);
            mem_calloc(huge, 2);
        },
        ::testing::ExitedWithCode(3), "fatal: Not enough memory");
    EXPECT_EXIT(
        {
            mem_set_failure(exit_with_message);
            volatile size_t n = huge;
            char* p = new char[n];
            std::printf("%p\n", static_cast<void*>(p));
        },
        ::testing::ExitedWithCode(3), "fatal: Not enough memory");
}
#endif
