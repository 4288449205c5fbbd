// An unprivileged operator for the settings tests: as root (as in CI), a
// helper program runs as nobody:nogroup through setpriv; as anyone else, it
// runs as that user. The helper is copied to a directory the operator can
// reach, since the build tree may not be.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class Operator
{
public:
    // False, with the reason in why, when no operator can be set up.
    bool Prepare(const QString &helperName, QString *why)
    {
        if (IsRoot()) {
            const passwd *pw = ::getpwnam("nobody");
            const group *gr = ::getgrnam("nogroup");
            m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (!pw || !gr || m_setpriv.isEmpty()) {
                *why = QStringLiteral("running as root needs the user nobody, the group nogroup and setpriv "
                                      "(util-linux) to drop privileges");
                return false;
            }
            Uid = pw->pw_uid;
            Gid = gr->gr_gid;
        } else {
            Uid = ::geteuid();
            Gid = ::getegid();
        }
        m_helper = m_dir.filePath(helperName);
        if (!m_dir.isValid() || ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) != 0
            || !QFile::copy(QCoreApplication::applicationDirPath() + u'/' + helperName, m_helper)) {
            *why = QStringLiteral("cannot copy %1 for the operator").arg(helperName);
            return false;
        }
        return true;
    }

    static bool IsRoot() { return ::geteuid() == 0; }

    // Starts the helper with args as the operator.
    void Start(QProcess &process, const QStringList &args) const
    {
        if (IsRoot())
            process.start(m_setpriv,
                QStringList { QStringLiteral("--reuid=%1").arg(Uid), QStringLiteral("--regid=%1").arg(Gid),
                    QStringLiteral("--clear-groups"), m_helper }
                    + args);
        else
            process.start(m_helper, args);
    }

    // Runs the helper to its end; its exit code, or -1 when it did not end
    // within a minute.
    int Run(const QStringList &args, QByteArray *output = nullptr) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        Start(process, args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    uid_t Uid = 0;
    gid_t Gid = 0;

private:
    QTemporaryDir m_dir;
    QString m_setpriv;
    QString m_helper;
};
