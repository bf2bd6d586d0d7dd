// tests/display/display_fixture.h: a headless display whose fatal errors throw.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "display/display.h"
#include "display/platform_headless.h"
#include "tests/support/support.h"

struct FatalError {
    std::string message;
};

inline void throw_fatal(const char* message) { throw FatalError{message}; }

struct DisplayTest : ::testing::Test {
    void SetUp() override {
        reset_all();
        headless_set_fatal_handler(throw_fatal);
    }
    void TearDown() override { reset_all(); }
};

// Byte b of pixel (x, y) of a buffer.
inline uint8_t byte_at(const uint8_t* bits, int pitch, int x, int y, int b) {
    return bits[y * pitch + x * screen.bytes_per_pixel + b];
}

// The fatal message the call produces, or "" when it returns normally.
template <typename F>
std::string fatal_message(F call) {
    try {
        call();
    } catch (const FatalError& e) {
        return e.message;
    }
    return "";
}
