/*
 * Finds the playable stream behind a video-site watch page. isWatchPage and videoIdentifier read
 * the address, infoRequestUrl builds one information query per value of elValues, and
 * streamUrlFromAnswer decodes the answer with parseQuery, keeps the playable streams by format
 * code and returns the first one found in the order of preferredVideoQualities. Hosts and the
 * service address are read from Configuration on every call.
 */
#include "VideoPage.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "core/Configuration.h"
#include "foundation/TextDecoding.h"
#include "ui/Device.h"

namespace VideoPage {

namespace {

// "+" as a space, then the escapes as UTF-8 (kept as they stand when they
// are not valid UTF-8).
QString formDecode(QString value)
{
    // "+" becomes a space before the escapes are decoded, so "%2B" survives as "+"; "a+b%C3%A9"
    // gives "a bé", while "a+%FF" is not valid UTF-8 and gives "a %FF".
    value.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.toUtf8());
    const std::optional<QString> decoded = platform::TextDecoding::decodeUtf8Strict(bytes);
    return decoded ? *decoded : value;
}

bool isPlayableType(const QString& type)
{
    // Parameters after ";" are dropped, so "video/mp4; codecs=..." counts as video/mp4.
    const QString mime = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("video/mp4") || mime == QLatin1String("video/3gpp");
}

} // namespace

QString siteHost()
{
    return Configuration::current().videoSiteHost();
}

QString siteShortHost()
{
    return Configuration::current().videoSiteShortHost();
}

QUrl infoServiceUrl()
{
    return QUrl(Configuration::current().videoInfoUrl());
}

bool isWatchPage(const QString& text)
{
    // Rebuilt on every call since the hosts come from the settings; escaping keeps their dots
    // literal.
    const QString pattern
        = QStringLiteral("(http://|https://)?(www\\.)?((%1/)|(%2))+"
                         "(/|/embed/|/v/|/watch\\?v=|/watch\\?.+&v=)([\\w_-]{11})(&.+)?")
              .arg(QRegularExpression::escape(siteShortHost()), QRegularExpression::escape(siteHost()));
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    return expression.match(text).hasMatch();
}

std::optional<QString> videoIdentifier(const QString& text)
{
    static const QRegularExpression expression(QStringLiteral("(?<=watch\\?v=|/videos/|embed\\/)[^#\\&\\?]*"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QList<QString> elValues()
{
    // The empty last value sends a request with no "el" parameter at all.
    return {QStringLiteral("embedded"), QStringLiteral("detailpage"), QStringLiteral("vevo"), QString()};
}

QUrl infoRequestUrl(const QString& identifier, const QString& el, const QString& language)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("video_id"), QString::fromLatin1(QUrl::toPercentEncoding(identifier)));
    if (!el.isEmpty())
        query.addQueryItem(QStringLiteral("el"), QString::fromLatin1(QUrl::toPercentEncoding(el)));
    query.addQueryItem(QStringLiteral("ps"), QStringLiteral("default"));
    query.addQueryItem(QStringLiteral("eurl"), QString());
    query.addQueryItem(QStringLiteral("gl"), QStringLiteral("US"));
    query.addQueryItem(QStringLiteral("hl"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    QUrl url = infoServiceUrl();
    url.setQuery(query);
    return url;
}

QList<int> preferredVideoQualities()
{
    if (platform::Device::isPad())
        return {37, 22, 18, 36};
    return {22, 18, 36};
}

QMap<QString, QString> parseQuery(const QString& text)
{
    QMap<QString, QString> values;
    const QStringList parts = text.split(QLatin1Char('&'));
    for (const QString& part : parts) {
        // A raw "=" inside a value makes three parts, so "url=a=b" is dropped whole rather than
        // cut.
        const QStringList pair = part.split(QLatin1Char('='));
        if (pair.size() != 2)
            continue;
        values.insert(pair.at(0), formDecode(pair.at(1)));
    }
    return values;
}

std::optional<QString> streamUrlFromAnswer(const QByteArray& answer, const QList<int>& preferred)
{
    // The answer is read as Latin-1; each comma-separated piece of the stream map, decoded once by
    // this parse, is itself form-encoded and decoded again below.
    const QMap<QString, QString> values = parseQuery(QString::fromLatin1(answer));
    QMap<int, QString> streams;
    const QStringList pieces
        = values.value(QStringLiteral("url_encoded_fmt_stream_map")).split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        const QMap<QString, QString> stream = parseQuery(piece);
        const QString url = stream.value(QStringLiteral("url"));
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().toLower();
        if (url.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || !isPlayableType(stream.value(QStringLiteral("type"))))
            continue;
        // "sig" wins over "signature" even when empty, and the signature is escaped again before
        // it is appended.
        QString signature = stream.value(QStringLiteral("sig"));
        if (!stream.contains(QStringLiteral("sig")))
            signature = stream.value(QStringLiteral("signature"));
        const bool hasSignature
            = stream.contains(QStringLiteral("sig")) || stream.contains(QStringLiteral("signature"));
        const QString address = hasSignature
            ? url + QStringLiteral("&signature=") + QString::fromLatin1(QUrl::toPercentEncoding(signature))
            : url;
        // A missing or non-numeric itag counts as 0; two streams with the same code keep the later
        // one.
        streams.insert(stream.value(QStringLiteral("itag")).toInt(), address);
    }
    // With streams 18 and 36 and preferred 22, 18, 36, the 18 stream is returned.
    for (int code : preferred) {
        if (streams.contains(code))
            return streams.value(code);
    }
    return std::nullopt;
}

} // namespace VideoPage
