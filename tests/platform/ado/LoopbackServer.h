// Loopback TCP ports for connection tests: one that refuses, one that
// accepts and then never answers.
#pragma once

#include <cstdint>

// A port on 127.0.0.1 that is bound but not listening, so a connection to
// it is refused at once. The port stays reserved while the object lives.
class TClosedPort
{
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort &) = delete;
    TClosedPort &operator=(const TClosedPort &) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// A port on 127.0.0.1 that listens: the system completes each connection,
// and nothing is ever read or written on it.
class TSilentServer
{
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer &) = delete;
    TSilentServer &operator=(const TSilentServer &) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};
