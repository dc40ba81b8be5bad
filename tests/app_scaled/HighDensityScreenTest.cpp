// The application on a 2048×1536 screen at two pixels a point, as a
// high-density desktop runs it (QT_SCALE_FACTOR=2): a PDF written by another
// program opens from the folder browser and shows its first page as wide as
// the preview, drawn at the screen's own pixels.
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "UserInputSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DirectoryViewController.h"
#include "app/PreviewViewController.h"
#include "core_ui/DirectoryTableModel.h"
#include "sharing/PagedPicturesView.h"
#include "sharing/SMBViewController.h"
#include "support/TestEnvironment.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

// The scale and the screens are read when the application object is made.
void runOnAHighDensityScreen()
{
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("QT_QPA_PLATFORM",
        "offscreen:configfile=" FOLIVANT_SOURCE_DIR "/tests/app_scaled/screen-2048x1536.json");
}
Q_CONSTRUCTOR_FUNCTION(runOnAHighDensityScreen)

// Mean difference of grey levels between two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage first = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage second = b.convertToFormat(QImage::Format_Grayscale8);
    qint64 sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar* p = first.constScanLine(y);
        const uchar* q = second.constScanLine(y);
        for (int x = 0; x < first.width(); ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return double(sum) / (qint64(first.width()) * first.height());
}

// A page as the renderer gives it (clear where nothing is drawn) on paper.
QImage onPaper(const QImage& page)
{
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    return paper;
}

// The smallest rectangle holding every white pixel of `area`.
QRect whiteArea(const QImage& picture, const QRect& area)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((line[x] & 0xffffff) == 0xffffff)
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

class HighDensityScreen : public UserInputTest
{
};

TEST_F(HighDensityScreen, APdfFromAnotherProgramShowsItsFirstPageSharpAndWhole)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));

    // A letter written in a word processor and kept as PDF.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    const QString work = testsupport::tempFolder();
    testsupport::writeFile(work + "/doc.txt",
        "Quarterly figures\n\nThe first page of a document written by another program.\n"
        "Its lines are thin enough to tell a sharp page from a blurred one.\n");
    const testsupport::ProgramRun convert = testsupport::runProgram(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + "/profile").toString(),
            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
            testsupport::documentsFolder(), work + "/doc.txt"},
        180000);
    const QString path = testsupport::documentsFolder() + "/doc.pdf";
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None) << convert.errors.toStdString();
    const QSizeF pageSize = pdf.pagePointSize(0);

    start();
    clickRow(QStringLiteral("doc.pdf"));
    PreviewViewController* preview = nullptr;
    ASSERT_TRUE(
        testsupport::waitFor([&] { return preview = qobject_cast<PreviewViewController*>(topScreen()); }));
    QWidget* area = preview->view();

    // The page as the window shows it, against the same page drawn for its
    // place at the screen's pixels and at half of them (a page drawn for the
    // points and then stretched).
    QRect page;
    double sharp = 255;
    double blurred = 0;
    const bool shown = testsupport::waitFor([&] {
        if (preview->activityIndicatorView()->isAnimating())
            return false;
        const QImage shot = delegate->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shot.devicePixelRatio();
        const QRect areaInWindow(area->mapTo(delegate->window(), QPoint(0, 0)) * ratio, area->size() * ratio);
        page = whiteArea(shot, areaInWindow & shot.rect());
        if (page.width() < areaInWindow.width() / 2)
            return false;
        const QSize full(page.width(), qRound(page.width() * pageSize.height() / pageSize.width()));
        const QRect seen(page.topLeft(), QSize(page.width(), std::min(page.height(), full.height())));
        const QImage onScreen = shot.copy(seen);
        const QRect kept(QPoint(0, 0), seen.size());
        sharp = meanDifference(onScreen, onPaper(pdf.render(0, full)).copy(kept));
        blurred = meanDifference(onScreen,
            onPaper(pdf.render(0, full / 2))
                .scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .copy(kept));
        return sharp < blurred / 4;
    });
    saveShot(QStringLiteral("HighDensityPdf"));
    ASSERT_TRUE(shown) << "page " << page.width() << "x" << page.height() << ", difference " << sharp
                       << " against " << blurred << " for a stretched page";
    // As wide as the preview lets it be, and no wider: its sides are in sight.
    const qreal ratio = 2.0;
    EXPECT_GE(page.width(), area->width() * ratio * 0.8);
    EXPECT_LE(page.right(), (area->mapTo(delegate->window(), QPoint(area->width(), 0)).x()) * ratio);
}

// The shared folder's help pages in windows of a small and a large screen at
// two pixels a point: the pager shows one page's picture whole, and none of
// the next, on every page the Right key brings.
TEST_F(HighDensityScreen, TheSharedFolderPagesFillThePager)
{
    start();
    const auto place
        = DeviceTableViewController::indexPathForPlaceType(DeviceTableViewController::SharedFolderPlace);
    ASSERT_TRUE(place);
    clickPlace(place->section, place->row);
    SMBViewController* screen = nullptr;
    ASSERT_TRUE(testsupport::waitFor([&] { return screen = qobject_cast<SMBViewController*>(topScreen()); }));
    PagedPicturesView* pager = screen->carousel();
    ASSERT_TRUE(pager);
    // 1024 × 768 pixels, and the window this test starts with.
    for (const QSize window : {QSize(512, 384), QSize(1024, 710)}) {
        SCOPED_TRACE(window.width());
        delegate->window()->resize(window);
        QCoreApplication::processEvents();
        pager->setFocus();
        pager->setCurrentPage(0);
        QWidget* viewport = pager->scrollView()->viewport();
        for (int page = 0; page < pager->numberOfPages(); ++page) {
            SCOPED_TRACE(page);
            ASSERT_EQ(pager->currentPage(), page);
            for (int k = 0; k < pager->numberOfPages(); ++k) {
                QLabel* picture = pager->picture(k);
                const QRect shown(picture->mapTo(viewport, QPoint(0, 0)), picture->size());
                if (k == page)
                    EXPECT_TRUE(viewport->rect().contains(shown))
                        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
                else
                    EXPECT_FALSE(viewport->rect().intersects(shown)) << k;
            }
            QTest::keyClick(pager, Qt::Key_Right);
        }
    }
}

} // namespace
