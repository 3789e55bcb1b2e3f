/*
 * Runs a real corvane_server process for network tests and hands out the addresses it ended up on.
 * The constructor starts the process with port 0 for both protocols, then polls the port file
 * until readPorts has found two ports, so clientUrl and syncUrl hold real port numbers once
 * construction is done. The certificate and key come from the build tree, while the port file,
 * bundle and accounts live in a temporary folder that goes away with the object.
 */
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <stdexcept>

// A corvane_server on 127.0.0.1 with ports chosen by the system, its own accounts
// file and an empty bundle; stopped (SIGTERM, then SIGKILL) when it goes away.
class NetworkTestServer
{
public:
    // certificate: stem under the build's certificate folder ("server", "test/foreign").
    explicit NetworkTestServer(const QString& certificate = QStringLiteral("server"),
                               const QString& minClientVersion = QStringLiteral("2.0.0"))
    {
        if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("bundle")))
            throw std::runtime_error("no scratch folder for corvane_server");
        const QString certs = QStringLiteral(CORVANE_BINARY_DIR "/certs/");
        // The server's own output goes straight to the test's output, so the cause of a failed
        // start can be read there.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(CORVANE_BINARY_DIR "/bin/corvane_server"),
                      {QStringLiteral("--address=127.0.0.1"), QStringLiteral("--http-port=0"),
                       QStringLiteral("--https-port=0"),
                       QStringLiteral("--port-file=") + folder.filePath("ports"),
                       QStringLiteral("--bundle=") + folder.filePath("bundle"),
                       QStringLiteral("--accounts=") + accountsFile(),
                       QStringLiteral("--certificate=") + certs + certificate + QStringLiteral(".pem"),
                       QStringLiteral("--private-key=") + certs + certificate + QStringLiteral(".key"),
                       QStringLiteral("--min-client-version=") + minClientVersion});
        if (!process.waitForStarted(10000))
            throw std::runtime_error("cannot start corvane_server");
        QElapsedTimer clock;
        clock.start();
        while (!readPorts())
        {
            // A server that exits early ends the wait at once; one that runs on without giving
            // both ports is given 30 seconds. A throw here skips the destructor below, and the
            // QProcess member then kills the child itself.
            if (process.state() == QProcess::NotRunning || clock.hasExpired(30000))
                throw std::runtime_error("corvane_server did not come up");
            QThread::msleep(20);
        }
    }

    ~NetworkTestServer()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
        {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    std::string clientUrl() const { return "https://127.0.0.1:" + std::to_string(httpsPort) + "/client"; }
    std::string syncUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(httpPort) + "/sync/manifest.json";
    }
    QString accountsFile() const { return folder.filePath(QStringLiteral("accounts.json")); }

    // An HTTPS address on which nothing listens.
    static std::string unusedUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The port has to be read while the probe still listens, as serverPort() gives 0 after
        // close().
        const quint16 port = probe.serverPort();
        probe.close();
        return "https://127.0.0.1:" + std::to_string(port) + "/client";
    }

private:
    // Gives false until both ports are known: with just "http=41000" in the file, httpsPort stays
    // 0 and the constructor polls again. Lines that do not split into two parts at '=' are
    // skipped.
    bool readPorts()
    {
        QFile file(folder.filePath(QStringLiteral("ports")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QTextStream in(&file);
        while (!in.atEnd())
        {
            const QStringList parts = in.readLine().split(QLatin1Char('='));
            if (parts.size() != 2)
                continue;
            if (parts[0] == QLatin1String("http"))
                httpPort = parts[1].toInt();
            else if (parts[0] == QLatin1String("https"))
                httpsPort = parts[1].toInt();
        }
        return httpPort > 0 && httpsPort > 0;
    }

    // Declared before the process and so destroyed after it, which keeps the server's files in
    // place while the process object still exists.
    QTemporaryDir folder;
    QProcess process;
    int httpPort = 0;
    int httpsPort = 0;
};
