// The installation key and the database credentials never appear in clear in
// what the program writes or prints.
#include "devices/rfic/CardLayout.h"
#include "platform/core/AnsiString.h"
#include "tools/keyfile/KeyFileFormat.h"

#include "SecretsFixtures.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Secrets, NeitherTheKeyNorThePasswordIsWrittenOrPrintedInClear)
{
    if (QByteArray(VARNEL_TEST_MDB).isEmpty())
        GTEST_SKIP() << "no Access test file (package fp-units-db-3.2.2)";
    QTemporaryDir dir;
    const QByteArray keyHex = "3A5C7E9102B4D6F8";
    const rfic::DesBlock key { 0x3A, 0x5C, 0x7E, 0x91, 0x02, 0xB4, 0xD6, 0xF8 };
    const QString account = QStringLiteral("opr_7731");
    const QString password = QStringLiteral("Pw#9tQz!");
    {
        QFile f(dir.filePath(QStringLiteral("deskey.hex")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(keyHex + "\n");
    }
    rfic::SectorPin pin;
    pin.Sector = 3;
    pin.Byte1 = 0x5A;
    pin.Byte2 = 0xC3;
    pin.Digits = { 1, 2, 3, 4, 0xA, 0xF };
    keyfile::WriteKeyFile(dir.filePath(QStringLiteral("key.dtu")), pin, key);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/secrets_probe"),
        { dir.path(), QString::fromUtf8(VARNEL_TEST_MDB), account, password });
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QByteArray printed = probe.readAll();
    ASSERT_EQ(probe.exitCode(), 0) << printed.toStdString();

    // The run did save the settings: the key file now holds the DB section
    // with both credentials encoded.
    QFile keyFile(dir.filePath(QStringLiteral("key.dtu")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray saved = keyFile.readAll();
    ASSERT_TRUE(saved.contains("[DB]")) << saved.toStdString() << printed.toStdString();
    ASSERT_TRUE(saved.contains("Password=")) << saved.toStdString();

    const QList<QByteArray> secrets {
        keyHex,
        keyHex.toLower(),
        QByteArray(reinterpret_cast<const char *>(key.data()), 8),
        ToAnsi(password),
        password.toUtf8(),
        ToAnsi(account),
    };
    QList<QPair<QString, QByteArray>> outputs { { QStringLiteral("output"), printed } };
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == QLatin1String("deskey.hex"))
            continue; // where the installation keeps its key
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        outputs.append({ it.fileName(), f.readAll() });
    }
    ASSERT_GE(outputs.size(), 2);
    for (const auto &[name, data] : outputs)
        for (const QByteArray &secret : secrets)
            EXPECT_FALSE(data.contains(secret)) << name.toStdString() << " holds " << secret.toHex().toStdString();
}
