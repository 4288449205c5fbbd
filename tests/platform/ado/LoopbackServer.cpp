#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

int boundSocket(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

TClosedPort::TClosedPort()
{
    m_socket = boundSocket(m_port);
}

TClosedPort::~TClosedPort()
{
    ::close(m_socket);
}

TSilentServer::TSilentServer()
{
    m_socket = boundSocket(m_port);
    // The backlog completes the handshakes; the test's client needs no accept.
    if (::listen(m_socket, 16) != 0) {
        ::close(m_socket);
        throw std::runtime_error("listen failed");
    }
}

TSilentServer::~TSilentServer()
{
    ::close(m_socket);
}
