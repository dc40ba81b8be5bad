#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/SearchEngine.h"
#include "foundation/Keychain.h"
#include "spreadsheet/GridConstants.h"

// The settings of the process: every user setting is a getter and setter pair
// over one key of the user defaults, whose key and default stand in one table
// (Configuration.cpp); setters write the store to disk at once. It also
// answers the theme colours, the sheet grid constants and the built-in search
// engines.
class Configuration
{
public:
    static Configuration& current();

    // The passcode lives in the keychain; "" (or no item) means no lock.
    // readPasscode() tells a keychain failure apart from "no passcode", so a
    // lock can fail closed; passcode() answers "" only when there is none.
    platform::KeychainRead readPasscode() const;
    QString passcode() const;
    bool setPasscode(const QString& passcode, platform::Error* error = nullptr);

    void setICloudToken(const QByteArray& token); // empty removes the key
    bool useICloud() const;
    void setUseICloud(bool value);
    bool usedICloudBefore() const;
    void setUsedICloudBefore(bool value);
    bool wasUsingICloud() const;
    void setWasUsingICloud(bool value);
    // The cloud container's location; empty when there is none.
    QString iCloudContainerUrl();
    void setICloudContainerUrl(const QString& path);
    qint64 profileVersion() const;
    void setProfileVersion(qint64 value);
    QString searchEngine() const;
    QMap<QString, QByteArray> searchEngies() const;
    void setSearchEngies(const QMap<QString, QByteArray>& engines);
    int portNumber() const;
    void setPortNumber(int port);
    int ftpPortNumber() const;
    void setFtpPortNumber(int port);
    bool reviewed() const;
    void setReviewed(bool value);
    qint64 usage() const;
    void setUsage(qint64 value);
    bool propertyTipShown() const;
    void setPropertyTipShown(bool value);
    bool tutorialShown() const;
    void setTutorialShown(bool value);
    bool savePassword() const;
    void setSavePassword(bool value);
    bool showTooltip() const;
    void setShowTooltip(bool value);
    bool showTooltipSMB() const;
    void setShowTooltipSMB(bool value);
    bool shownWelcome() const;
    void setShownWelcome(bool value);
    bool shownYoutubeWarning() const;
    void setShownYoutubeWarning(bool value);
    bool showTooltipFtp() const;
    void setShowTooltipFtp(bool value);

    QColor textColor() const;
    QColor backgroundColor() const;
    QColor separatorColor() const;
    QColor barTintColor() const;

    int defaultRows() const { return grid::defaultRows; }
    int defaultColumns() const { return grid::defaultColumns; }
    int defaultRowHeight() const { return grid::defaultRowHeight; }
    int defaultColumnWidth() const { return grid::defaultColumnWidth; }
    int columnHeadingHeight() const { return grid::columnHeadingHeight; }
    int rowHeadingWidth() const { return grid::rowHeadingWidth; }
    int pageScopeWidth() const { return grid::pageScopeWidth; }
    int pageScopeHeight() const { return grid::pageScopeHeight; }
    int maxColumns() const { return grid::maxColumns; }
    int maxRows() const { return grid::maxRows; }
    int resizeStep() const { return grid::resizeStep; }
    int paddingLeft() const { return grid::paddingLeft; }

    QString applicationName() const;
    // The start site of the browser, ending with "/"; also the base of the
    // search-engine profile files. A setting ("rootUrl").
    QString rootUrl() const;
    // The video site of the browser's video downloads: its host, its
    // short-link host and its video-information service.
    QString videoSiteHost() const;
    QString videoSiteShortHost() const;
    QString videoInfoUrl() const;
    QString currentSearchEngineLaunchUrl() const;
    QString currentSearchEngineQuery() const;
    QString currentSearchEngineDisplayUrl() const;
    QString appStoreID() const;
    // The online help site and the product site (settings "helpUrl" and
    // "productUrl").
    QString helpUrl() const;
    QString productUrl() const;

    // Marks the app reviewed and opens its review page (a configured web
    // address) through the URL opener.
    void review();
    void noReview();
    // The review page's address: "reviewUrl" with "%1" replaced by appStoreID().
    QUrl reviewPageUrl() const;

    using UrlOpener = std::function<bool(const QUrl&)>;
    // Replaces how web addresses are opened (tests); none restores the desktop's opener.
    void setUrlOpener(UrlOpener opener);

    // Forgets the in-memory container location (tests, and a new cloud folder).
    void clearContainerCache();

private:
    Configuration();
    std::optional<SearchEngine> currentEngine() const;
    QMap<QString, QByteArray> builtInSearchEngines() const;

    mutable std::mutex m_mutex;
    std::optional<QString> m_containerUrl; // in-memory cache
    UrlOpener m_urlOpener;
};
