#include <gtest/gtest.h>

#include "web/DownloaderViewController.h"

namespace {

const QString kTemplate = QStringLiteral("https://search.example/web?o=7&pct=%25x&q=%@");

TEST(BrowserTextTest, TypedTextBecomesAnAddressOrASearch)
{
    const struct
    {
        QString typed;
        QString loaded;
    } cases[] = {
        {"a.b", "http://a.b"},
        {"news today", "https://search.example/web?o=7&pct=%25x&q=news%20today"},
        {"c++", "https://search.example/web?o=7&pct=%25x&q=c%2B%2B"},
        {"a&b=c#d", "https://search.example/web?o=7&pct=%25x&q=a%26b%3Dc%23d"},
        {"1.5 kg", "http://1.5%20kg"},
        {"https://a.b/x%20y z", "https://a.b/x%20y%20z"},
        {QStringLiteral("caf\u00e9.fr/\u00e9t\u00e9"), "http://caf%C3%A9.fr/%C3%A9t%C3%A9"},
        {"%@", "https://search.example/web?o=7&pct=%25x&q=%25%40"},
    };
    for (const auto& c : cases) {
        const QString address = DownloaderViewController::addressForTypedText(c.typed, kTemplate);
        EXPECT_EQ(DownloaderViewController::addressForLoading(address), c.loaded) << c.typed.toStdString();
    }
}

TEST(BrowserTextTest, FieldTextAfterALoad)
{
    const QString launch = QStringLiteral("https://start.example/");
    const struct
    {
        QString address;
        bool editing;
        QString shown;
    } cases[] = {
        {"http://a.b/c", false, "a.b/c"},
        {"https://a.b/c", false, "https://a.b/c"},
        {"http://", false, "http://"},
        {launch, false, "Start"},
        {"http://a.b/c", true, "Start"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            DownloaderViewController::fieldTextAfterLoad(c.address, launch, "Start", c.editing), c.shown)
            << c.address.toStdString();
    }
}

TEST(BrowserTextTest, DownloadsButtonImage)
{
    const QList<QPair<int, QString>> cases {
        {0, "list"}, {1, "list1"}, {3, "list3"}, {9, "list9"}, {10, "list"}};
    for (const auto& [count, image] : cases)
        EXPECT_EQ(DownloaderViewController::listImageName(count), image) << count;
}

} // namespace
