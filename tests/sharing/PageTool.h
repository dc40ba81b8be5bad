#pragma once

#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "support/TestEnvironment.h"

// A soft and a hard limit on open descriptors.
struct DescriptorLimits
{
    // One value sets both limits, so DescriptorLimits(64) gives a soft and a hard limit of 64.
    DescriptorLimits(int both)
        : soft(both)
        , hard(both)
    {
    }
    DescriptorLimits(int soft, int hard)
        : soft(soft)
        , hard(hard)
    {
    }
    int soft;
    int hard;
};

// serve-wifi-page on a folder, under a descriptor limit; stopped when destroyed.
class PageTool
{
public:
    // `wrapper` runs the tool (fiu-run and its options) when given.
    PageTool(const QString& root, DescriptorLimits descriptorLimit, const QStringList& extra = {},
        const QStringList& wrapper = {})
    {
        // The modifier runs in the child before exec, so the limit binds only the tool (or its
        // wrapper) and not the test process.
        m_process.setChildProcessModifier([descriptorLimit] {
            const rlimit value {rlim_t(descriptorLimit.soft), rlim_t(descriptorLimit.hard)};
            ::setrlimit(RLIMIT_NOFILE, &value);
        });
        const QStringList arguments = QStringList {QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("--stdin")}
            + extra + QStringList {root};
        if (!wrapper.isEmpty()) {
            // A preloaded library comes before a sanitizer's runtime.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Appends to any existing options with ':' rather than replacing them, so
            // "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
            const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                (options.isEmpty() ? QString() : options + QLatin1Char(':'))
                    + QStringLiteral("verify_asan_link_order=0"));
            m_process.setProcessEnvironment(environment);
        }
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral(FOLIVANT_SERVE_TOOL), arguments);
        else
            m_process.start(wrapper.first(),
                wrapper.mid(1) + QStringList {QStringLiteral(FOLIVANT_SERVE_TOOL)} + arguments);
        QDeadlineTimer deadline(testsupport::kWaitTimeoutMs);
        // Polls in 100 ms steps until a whole line is readable, the process stops running, or the
        // deadline passes; a failed start ends the loop at once.
        while (m_process.waitForStarted() && !m_process.canReadLine()
            && m_process.state() == QProcess::Running && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        // 13 is the length of "listening on ", so "listening on 8080" yields port 8080.
        if (line.startsWith("listening on "))
            m_port = quint16(line.mid(13).toUInt());
    }
    ~PageTool()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // A GET from the address; the status line, or empty.
    static QByteArray get(quint16 port, const char* from, const QString& path)
    {
        QProcess curl;
        // --interface makes the request come from the address in `from`.
        curl.start(QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("30"),
                QStringLiteral("--interface"), QLatin1String(from),
                QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
        curl.waitForFinished(60000);
        const QByteArray out = curl.readAllStandardOutput();
        // With -i the headers are printed, and cutting at the first CRLF leaves only a line such
        // as "HTTP/1.1 200 OK"; with no CRLF, left(-1) returns all of out.
        return out.left(out.indexOf("\r\n"));
    }

    // The token the page gives its forms, which a post must carry.
    static QByteArray token(quint16 port)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        curl.waitForFinished(60000);
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("name=\"token\" value=\"([0-9a-f]+)\""))
                  .match(QString::fromUtf8(curl.readAllStandardOutput()));
        // Gives an empty array when the page has no matching hidden token field.
        return match.captured(1).toLatin1();
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
