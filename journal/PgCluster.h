// A throwaway PostgreSQL cluster for tests and figures: initdb in a fresh
// temporary folder, the server on a Unix socket in that folder (and, when
// asked, on a free loopback TCP port), stopped by its PID and removed at the
// end. PostgreSQL refuses to run as root, so under root the cluster belongs
// to the unprivileged user "nobody" and runs as that user.
//
//   PgCluster pg;
//   if (!pg.Start()) GTEST_SKIP() << pg.Error();
//   TOdbcConnection c; c.Open(pg.ConnectionString(), 5);
//   pg.Stop();  pg.Start();   // the same data, a new server process
//
// Not part of the program: it is linked by tests and benchmarks only.
#pragma once

#include <QString>

#include <sys/types.h>

class PgCluster
{
public:
    struct Options
    {
        bool Tcp = false; // also listen on 127.0.0.1, on a free port
        bool Fsync = false; // true for figures that include the commit's flush
    };

    PgCluster();
    explicit PgCluster(Options options);
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Creates the cluster on the first call, then starts the server and
    // waits until it accepts connections (at most 30 s). False, with Error()
    // saying why and how to make it work, when it cannot.
    bool Start();
    // Fast shutdown (SIGINT to the server's PID), waiting for its end.
    void Stop();
    // SIGKILL, as a crash or a pulled cable leaves it.
    void Kill();
    // SIGSTOP to the server and its backends: connections stay up and
    // nothing answers, as with a hung machine or a network that drops
    // packets. Thaw (SIGCONT) lets it go on; Stop and Kill thaw it too.
    void Freeze();
    void Thaw();
    bool Running() const { return m_pid > 0; }

    const QString &Error() const { return m_error; }
    // The ODBC connection string of the cluster's database "postgres" as
    // its superuser, through the socket, or through TCP when Options::Tcp.
    QString ConnectionString() const;

private:
    bool fail(const QString &message);
    bool initialise();
    void waitForExit(int signal);

    Options m_options;
    QString m_dir; // holds data/ and the socket
    QString m_binDir;
    QString m_error;
    int m_port = 0;
    pid_t m_pid = -1;
    uid_t m_uid = 0; // the cluster's owner when run as root
    gid_t m_gid = 0;
    bool m_dropPrivileges = false;
    bool m_initialised = false;
};
