/*
 * Runs real FTP clients (curl, lftp, python3 scripts) against the fixture's serve-ftp and gathers
 * each one's exit code and output in a PeerRun. run waits within a timeout and kills late
 * programs; FtpPeers aims curl and lftp at the server's current port.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "FtpFixture.h"

// Real FTP clients run against serve-ftp.
struct PeerRun
{
    int exitCode = -1; // -1: did not start, crashed or ran out of time
    QByteArray out;
    QByteArray err;
};

inline PeerRun run(const QString& program, const QStringList& arguments, int timeoutMs = 240000)
{
    QProcess process;
    process.start(program, arguments);
    PeerRun result;
    if (!process.waitForStarted(10000))
        return result;
    // A late program is killed and reaped; the kill counts as a crash, so exitCode stays -1.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A script of this folder.
inline QString script(const char* name)
{
    return QStringLiteral(FOLIVANT_FTP_PEER_DIR "/") + QLatin1String(name);
}

class FtpPeers : public FtpFixture
{
protected:
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(m_server.port()).arg(path);
    }
    PeerRun curl(const QStringList& arguments) const
    {
        // --max-time 60 ends curl well before run's 240 s limit.
        return run(QStringLiteral("curl"),
            QStringList {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60")}
                + arguments);
    }
    // lftp with the given commands, logged in as anonymous; `settings`
    // before them.
    PeerRun lftp(const QString& commands, int timeoutMs = 240000) const
    {
        // The appended "; exit" makes lftp quit instead of waiting for input.
        return run(QStringLiteral("lftp"),
            {QStringLiteral("-u"), QStringLiteral("anonymous,x"), QStringLiteral("-p"),
                QString::number(m_server.port()), QStringLiteral("-e"), commands + QStringLiteral("; exit"),
                QStringLiteral("127.0.0.1")},
            timeoutMs);
    }
};
