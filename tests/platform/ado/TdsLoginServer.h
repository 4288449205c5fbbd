// A loopback server that speaks enough of the TDS protocol for a client to
// log in: it answers the pre-login (no encryption), decodes the login record
// the client sends and either accepts it or closes the connection. After a
// login it answers every request with an empty DONE.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The texts of one LOGIN7 record, the password after undoing the protocol's
// obfuscation (each byte XOR 0xA5, then its two halves swapped).
struct TTdsLogin
{
    QString HostName;
    QString UserName;
    QString Password;
    QString AppName;
    QString ServerName;
    QString Database;
    bool Sspi = false; // an integrated login, with a security token instead of a password
};

class TTdsLoginServer
{
public:
    using Decision = std::function<bool(const TTdsLogin &)>;
    // Listens on 127.0.0.1 at an ephemeral port; accept decides each login.
    explicit TTdsLoginServer(Decision accept = [](const TTdsLogin &) { return true; });
    ~TTdsLoginServer();
    TTdsLoginServer(const TTdsLoginServer &) = delete;
    TTdsLoginServer &operator=(const TTdsLoginServer &) = delete;

    uint16_t Port() const { return m_port; }
    // Every login record received so far, in order.
    QList<TTdsLogin> Logins() const;
    void ClearLogins();

private:
    void serve();
    void handle(int connection);

    Decision m_accept;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    QList<TTdsLogin> m_logins;
    std::thread m_thread;
};
