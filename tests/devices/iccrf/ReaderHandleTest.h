// What the tests of the reader library share, whichever backend serves the
// port: a handle opened on the test's port and closed after the test, the
// card's transport key and its UID as the control commands print it.
#pragma once

#include "devices/iccrf/iccrf_ext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace readertest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline const unsigned char kTransport[6] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

inline milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

inline std::string UidHex(const unsigned char *snr)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", snr[0], snr[1], snr[2], snr[3]);
    return text;
}

class ReaderHandleTest : public ::testing::Test
{
protected:
    explicit ReaderHandleTest(int32_t port)
        : m_port(port)
    {
    }
    void TearDown() override
    {
        if (handle > 0)
            rf_exit(handle);
    }
    void Open()
    {
        handle = rf_init(m_port, 115200);
        ASSERT_GT(handle, 0) << "rf_init: " << handle;
    }

    int32_t handle = 0;

private:
    const int32_t m_port;
};

} // namespace readertest
