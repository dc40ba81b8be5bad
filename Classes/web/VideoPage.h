#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// The video site's watch pages: recognising them, finding the video
// identifier, asking the site's information service for the streams and
// choosing the best one this device plays. The site's hosts and the
// information address are settings ("videoSiteHost", "videoSiteShortHost",
// "videoInfoUrl").
namespace VideoPage {

QString siteHost(); // e.g. "youtube.com"
QString siteShortHost(); // the short-link host
QUrl infoServiceUrl(); // the information service, without a query

// Whether the text holds a watch-page address of the site (case-insensitive):
// the host (or repeated short-link hosts) followed by "/", "/embed/", "/v/",
// "/watch?v=" or "/watch?...&v=" and an 11-character identifier.
bool isWatchPage(const QString& text);
// The text after "watch?v=", "/videos/" or "embed/" up to "#", "&" or "?";
// nullopt without such a mark (the result may be empty).
std::optional<QString> videoIdentifier(const QString& text);

// The information request for an identifier and one "el" value.
QUrl infoRequestUrl(const QString& identifier, const QString& el, const QString& language);
// The "el" values tried in turn for each identifier.
QList<QString> elValues();

// Stream format codes ("itag") in order of preference: 37, 22, 18, 36 on the
// tablet layout, 22, 18, 36 otherwise.
QList<int> preferredVideoQualities();

// Form-encoded "a=b&c=d" text: "+" is a space, escapes are UTF-8; parts that
// are not exactly one "=" pair are skipped; a later key wins.
QMap<QString, QString> parseQuery(const QString& text);

// The address of the preferred playable stream in an information answer
// (url_encoded_fmt_stream_map; a stream plays when it has an http(s) "url"
// and its type is video/mp4 or video/3gpp; "sig", else "signature", is
// appended as "&signature="). nullopt when none of the preferred codes is
// present.
std::optional<QString> streamUrlFromAnswer(const QByteArray& answer, const QList<int>& preferred);

} // namespace VideoPage
