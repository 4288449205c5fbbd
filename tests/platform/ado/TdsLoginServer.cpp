#include "TdsLoginServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <stdexcept>

namespace {

enum : uint8_t { tabularResult = 0x04, login7 = 0x10, preLogin = 0x12 };

bool readExactly(int fd, char *buffer, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n <= 0)
            return false;
        buffer += n;
        size -= size_t(n);
    }
    return true;
}

// One packet: the 8-byte header (type, status, big-endian length, ...) and
// its payload. Messages here fit in one packet.
bool readPacket(int fd, uint8_t &type, QByteArray &payload)
{
    char header[8];
    if (!readExactly(fd, header, sizeof header))
        return false;
    type = uint8_t(header[0]);
    const int length = (uint8_t(header[2]) << 8) | uint8_t(header[3]);
    if (length < 8)
        return false;
    payload.resize(length - 8);
    return readExactly(fd, payload.data(), size_t(payload.size()));
}

void sendPacket(int fd, const QByteArray &payload)
{
    QByteArray packet;
    const int length = int(payload.size()) + 8;
    packet += char(tabularResult);
    packet += char(0x01); // end of message
    packet += char(length >> 8);
    packet += char(length & 0xFF);
    packet += QByteArray("\x00\x00\x01\x00", 4);
    packet += payload;
    ::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
}

void appendLe16(QByteArray &bytes, int value)
{
    bytes += char(value & 0xFF);
    bytes += char((value >> 8) & 0xFF);
}

int le16(const QByteArray &bytes, qsizetype at)
{
    return uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8);
}

// A text of the login record: offset and length (in UTF-16 units) stand in
// the table after the fixed part.
QString loginText(const QByteArray &record, int field, bool password = false)
{
    const qsizetype entry = 36 + 4 * field;
    if (record.size() < entry + 4)
        return QString();
    const int offset = le16(record, entry);
    const int units = le16(record, entry + 2);
    if (offset + 2 * units > record.size())
        return QString();
    QByteArray bytes = record.mid(offset, 2 * units);
    if (password)
        for (char &b : bytes) {
            const uint8_t x = uint8_t(b) ^ 0xA5;
            b = char(uint8_t((x >> 4) | (x << 4)));
        }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), units);
}

QByteArray doneToken()
{
    // DONE: status, current command, 64-bit row count (TDS 7.2 and later).
    return QByteArray("\xFD\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13);
}

} // namespace

TTdsLoginServer::TTdsLoginServer(Decision accept)
    : m_accept(std::move(accept))
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::listen(m_socket, 8) != 0) {
        ::close(m_socket);
        throw std::runtime_error("bind failed");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&TTdsLoginServer::serve, this);
}

TTdsLoginServer::~TTdsLoginServer()
{
    m_stopping.store(true, std::memory_order_release);
    m_thread.join();
    ::close(m_socket);
}

QList<TTdsLogin> TTdsLoginServer::Logins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

void TTdsLoginServer::ClearLogins()
{
    std::lock_guard lock(m_mutex);
    m_logins.clear();
}

void TTdsLoginServer::serve()
{
    // Polled with a short period so that the destructor's flag ends the loop.
    while (!m_stopping.load(std::memory_order_acquire)) {
        pollfd listening { m_socket, POLLIN, 0 };
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        timeval timeout { 5, 0 };
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        handle(connection);
        ::close(connection);
    }
}

void TTdsLoginServer::handle(int connection)
{
    uint8_t type = 0;
    QByteArray payload;
    if (!readPacket(connection, type, payload) || type != preLogin)
        return;
    // VERSION (6 bytes) and ENCRYPTION = not supported, so the login follows in the clear.
    sendPacket(connection, QByteArray("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF\x0F\x00\x07\xD0\x00\x00\x02", 18));

    if (!readPacket(connection, type, payload) || type != login7 || payload.size() < 94)
        return;
    TTdsLogin login;
    login.HostName = loginText(payload, 0);
    login.UserName = loginText(payload, 1);
    login.Password = loginText(payload, 2, true);
    login.AppName = loginText(payload, 3);
    login.ServerName = loginText(payload, 4);
    login.Database = loginText(payload, 8);
    login.Sspi = le16(payload, 80) > 0;
    {
        std::lock_guard lock(m_mutex);
        m_logins.append(login);
    }
    if (!m_accept(login))
        return;

    // LOGINACK: interface, TDS 7.4, program name, program version; then DONE.
    QByteArray ack;
    ack += char(0x01);
    ack += QByteArray("\x74\x00\x00\x04", 4);
    ack += char(3);
    ack += QByteArray("f\0i\0x\0", 6);
    ack += QByteArray("\x01\x00\x00\x00", 4);
    QByteArray answer;
    answer += char(0xAD);
    appendLe16(answer, int(ack.size()));
    answer += ack;
    answer += doneToken();
    sendPacket(connection, answer);
    while (!m_stopping.load(std::memory_order_acquire) && readPacket(connection, type, payload))
        sendPacket(connection, doneToken());
}
