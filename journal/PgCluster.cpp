/*
 * Runs a throwaway PostgreSQL server in a temporary folder. The first Start makes the cluster with
 * initdb, launches the server and waits until it reports ready; a Start after Stop or Kill
 * launches it again on the same data. Freeze and Thaw suspend and resume all its processes, so
 * that a caller can see a server that is there but does not answer. The connection string depends
 * on the port chosen by Start, so it is asked for after each start. The destructor stops the
 * server and removes the folder.
 */
#include "journal/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const char *const HowTo = "install PostgreSQL 15 and its ODBC driver (bash scripts/install-deps.sh installs "
                          "postgresql-15 and odbc-postgresql)";

// The newest server binaries Debian installed, 15 first.
QString findBinDir()
{
    const QString preferred = QStringLiteral("/usr/lib/postgresql/15/bin");
    // A version counts only if its initdb can be run, so a folder without the server's programs is
    // passed over. An empty result means none was found.
    if (QFileInfo(preferred + QStringLiteral("/initdb")).isExecutable())
        return preferred;
    const QStringList versions
        = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable())
            return dir;
    }
    return QString();
}

// A loopback port nobody listens on at this moment.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The port stays 0 in the address, which lets the kernel pick a free one; getsockname then
    // tells which. Closing the socket frees it for the server to bind. A failed step returns 0,
    // which Start reports.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

} // namespace

PgCluster::PgCluster()
    : PgCluster(Options {})
{
}

PgCluster::PgCluster(Options options)
    : m_options(options)
{
}

PgCluster::~PgCluster()
{
    // The server must have ended before its folder goes, since it still writes there while it
    // shuts down.
    Stop();
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

// Returns false so that a caller can record the error and leave in one statement.
bool PgCluster::fail(const QString &message)
{
    m_error = message;
    return false;
}

// Runs a program of the server's binaries as the cluster's owner, its output
// into log. Returns the child's PID, or -1.
static pid_t spawn(
    const QString &program, const QStringList &arguments, const QString &log, bool drop, uid_t uid, gid_t gid)
{
    // All strings and pointer lists are built before fork, because the child may not allocate
    // memory. The pointers are taken only once the vector is complete: growing it moves the
    // strings, and a short string's characters move with it.
    std::vector<std::string> strings { program.toStdString() };
    for (const QString &a : arguments)
        strings.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string logPath = log.toStdString();
    char env0[] = "LC_ALL=C";
    char env1[] = "PATH=/usr/bin:/bin";
    // A figure on a slower disk (bench/journal/slow_fsync.c) slows the
    // server's flushes as well.
    std::string preload, delay;
    // The child gets just these variables, not the caller's environment; LC_ALL=C keeps the
    // messages in the logs untranslated. preload and delay are declared outside the block because
    // envp points into them until exec.
    std::vector<char *> envp { env0, env1 };
    if (const char *value = getenv("SLOW_FSYNC_US"); value && getenv("LD_PRELOAD")) {
        preload = std::string("LD_PRELOAD=") + getenv("LD_PRELOAD");
        delay = std::string("SLOW_FSYNC_US=") + value;
        envp.push_back(preload.data());
        envp.push_back(delay.data());
    }
    envp.push_back(nullptr);

    // Taken before fork, for the child to compare with its parent later.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls until exec. Its own process
    // group, so that a kill reaches the server's backends too.
    setpgid(0, 0);
    // Opened before the user changes, so the log is created with the caller's rights. Appending
    // keeps the output of earlier starts in the same file.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0)
        _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    // A test that dies takes its server with it (set after setuid, which
    // clears it); the backends end when they see their server gone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // ends itself here.
    if (getppid() != parent)
        _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when exec failed. Callers see 126 or 127 as an ordinary exit: initialise as a
    // failed initdb, Start as a server that ended at start.
    _exit(127);
}

bool PgCluster::initialise()
{
    m_binDir = findBinDir();
    if (m_binDir.isEmpty())
        return fail(QStringLiteral("PostgreSQL is not installed: %1").arg(QLatin1String(HowTo)));
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/varnel-pg-XXXXXX";
    // mkdtemp replaces the X's in pattern itself and makes a folder only its owner may enter,
    // which is why a run as root has to hand it over below.
    if (!mkdtemp(pattern.data()))
        return fail(
            QStringLiteral("no temporary folder for the cluster: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    m_dir = QString::fromLocal8Bit(pattern);
    if (geteuid() == 0) {
        // initdb and the server refuse root: they run as nobody, who must own
        // the folder.
        const passwd *user = getpwnam("nobody");
        if (!user)
            return fail(QStringLiteral("running as root and there is no user \"nobody\" to run PostgreSQL as"));
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
        m_dropPrivileges = true;
        if (chown(pattern.constData(), m_uid, m_gid) != 0)
            return fail(QStringLiteral("cannot give %1 to nobody").arg(m_dir));
        // Owning the folder is not enough: nobody also needs the right to pass through the folder
        // above it.
        if (!(QFileInfo(QFileInfo(m_dir).path()).permissions() & QFile::ExeOther))
            return fail(QStringLiteral("nobody cannot reach %1; set TMPDIR to a folder all may enter").arg(m_dir));
    }
    const QString log = m_dir + QStringLiteral("/initdb.log");
    // Trust authentication and the user postgres match the connection string, which gives no
    // password. Skipping the sync saves time on a cluster that is thrown away.
    const pid_t pid = spawn(m_binDir + QStringLiteral("/initdb"),
        { QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-A"), QStringLiteral("trust"),
            QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"),
            QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions") },
        log, m_dropPrivileges, m_uid, m_gid);
    int status = 0;
    // Waits for initdb to finish; a child that was killed counts as failed, just like one with a
    // nonzero exit code.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        return fail(
            QStringLiteral("initdb failed (%1): %2").arg(QLatin1String(HowTo), QString::fromLocal8Bit(file.readAll())));
    }
    // Set only after success, so a later Start goes straight to launching the server and keeps the
    // data.
    m_initialised = true;
    return true;
}

bool PgCluster::Start()
{
    if (Running())
        return true;
    if (!m_initialised && !initialise())
        return false;
    // Without TCP the port only names the socket file in the cluster's own folder, so a fixed
    // number does. With TCP a new port is picked at each start.
    m_port = m_options.Tcp ? freeLoopbackPort() : 5432;
    if (m_port == 0)
        return fail(QStringLiteral("no free loopback port"));
    const QString log = m_dir + QStringLiteral("/server.log");
    const QString pidFile = m_dir + QStringLiteral("/data/postmaster.pid");
    m_pid = spawn(m_binDir + QStringLiteral("/postgres"),
        { QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-k"), m_dir, QStringLiteral("-p"),
            QString::number(m_port), QStringLiteral("-c"),
            QStringLiteral("listen_addresses=%1").arg(m_options.Tcp ? QStringLiteral("127.0.0.1") : QString()),
            QStringLiteral("-c"), QStringLiteral("fsync=%1").arg(m_options.Fsync ? "on" : "off"), QStringLiteral("-c"),
            QStringLiteral("max_connections=20"), QStringLiteral("-c"), QStringLiteral("shared_buffers=16MB") },
        log, m_dropPrivileges, m_uid, m_gid);
    if (m_pid < 0)
        return fail(QStringLiteral("the server could not be started"));

    // Ready when the server's own PID file says so in its status line; a
    // file a killed server left names another PID.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Looks without blocking whether the server has already ended. That also reaps it, so
        // m_pid is cleared: the number may go to another process, which a later Stop must not
        // signal.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            QFile file(log);
            file.open(QIODevice::ReadOnly);
            return fail(
                QStringLiteral("the PostgreSQL server ended at start: %1").arg(QString::fromLocal8Bit(file.readAll())));
        }
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            // The first line holds the PID, the eighth the status, padded with blanks, hence
            // trimmed. A file still being written has too few lines and is read again 20 ms later.
            if (lines.size() > 7 && lines[0].trimmed().toLongLong() == m_pid && lines[7].trimmed() == "ready")
                return true;
        }
        QThread::msleep(20);
    }
    // A server that is not ready in time is ended here, so a failed Start leaves none running.
    Kill();
    return fail(QStringLiteral("the PostgreSQL server did not become ready within 30 s"));
}

namespace {

// The server's own processes: each backend is a process group of its own,
// so only their parent names them.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        // A process may end between the listing and this open; it is then skipped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        // Counts from the last bracket: "4242 (a) b) S 4200 1" leaves "S 4200 1", so field 0 is
        // the state and field 1 the parent, 4200.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.push_back(pid);
    }
    return children;
}

} // namespace

// Signals the server and waits until it is gone; does nothing when none runs. The backends are
// looked up while the server lives, because after its death they get another parent and childrenOf
// would not find them. SIGKILL goes to the server's whole process group, SIGINT to the server
// alone, which ends its backends itself.
void PgCluster::waitForExit(int signal)
{
    if (m_pid <= 0)
        return;
    // The backends too for SIGKILL: those of a killed server would live on.
    if (signal == SIGKILL)
        for (const pid_t child : childrenOf(m_pid))
            kill(child, SIGKILL);
    kill(signal == SIGKILL ? -m_pid : m_pid, signal);
    // A frozen server takes its signal once it runs again.
    Thaw();
    int status = 0;
    // A signal to the caller can interrupt the wait, so it is repeated. Once the server is reaped
    // its PID is no longer ours, and clearing it makes a second Stop do nothing.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

void PgCluster::Stop()
{
    // SIGINT is PostgreSQL's fast shutdown: open sessions are cut off and their transactions
    // rolled back, without waiting for clients to leave.
    waitForExit(SIGINT);
}

void PgCluster::Kill()
{
    // The server gets no chance to shut down, as in a crash; the next Start recovers from its log.
    waitForExit(SIGKILL);
}

void PgCluster::Freeze()
{
    if (m_pid <= 0)
        return;
    // The server stops first, so it cannot start a backend after its children were listed.
    // Connections stay open, but nothing answers on them.
    kill(m_pid, SIGSTOP);
    for (const pid_t child : childrenOf(m_pid))
        kill(child, SIGSTOP);
}

void PgCluster::Thaw()
{
    if (m_pid <= 0)
        return;
    // The reverse order of Freeze: the backends run again before the server does.
    for (const pid_t child : childrenOf(m_pid))
        kill(child, SIGCONT);
    kill(m_pid, SIGCONT);
}

QString PgCluster::ConnectionString() const
{
    // A server name that is a folder path makes the driver connect through the socket file there,
    // the folder Start passed with -k.
    const QString server = m_options.Tcp ? QStringLiteral("127.0.0.1") : m_dir;
    return QStringLiteral("Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=postgres;Uid=postgres;")
        .arg(server)
        .arg(m_port);
}
