// Times the page finder on the detection matrices of two views (a quarter of
// 1280 x 720 and of 1920 x 1080) and the correction of a 12-megapixel photo,
// on one core. Prints one line per case: "NAME WALL_MS CPU_MS" per run, the
// second the thread's processor time, which a busy machine inflates less.
// Then, over the desk scenes: the finder alone ("desk-find") and the whole
// detection pass from the 1280 x 720 preview to the overlay's corners
// ("desk-pass") per frame, and "desk-iou MEAN MIN FOUND COUNT": how well the
// overlay covers the page (intersection over union, inside the picture).
//
//   bench_scanner PICTURE_DIR [DESK_DIR]
//
// PICTURE_DIR holds find-320x180.png, find-480x270.png and photo-4000x3000.png
// (made by run.sh, the same files the Python peer reads); DESK_DIR the scenes
// and corners.txt of scripts/make-desk-scenes.py.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <QDir>
#include <QFile>
#include <QImage>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "scanner_imaging/ScannerImaging.h"

namespace {

struct Timing
{
    double wall;
    double cpu;
};

double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Work> Timing millisecondsPerRun(int runs, Work work)
{
    work(); // warm up
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadMilliseconds();
    for (int i = 0; i < runs; ++i)
        work();
    const double cpu = threadMilliseconds() - cpuStart;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count() / runs, cpu / runs};
}

struct Scene
{
    QImage picture;
    std::vector<cv::Point2f> corners;
};

std::vector<Scene> readScenes(const QDir& dir)
{
    std::vector<Scene> scenes;
    QFile list(dir.filePath(QStringLiteral("corners.txt")));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return scenes;
    while (!list.atEnd()) {
        const QStringList fields = QString::fromUtf8(list.readLine()).split(QLatin1Char(' '));
        if (fields.size() < 9)
            continue;
        Scene scene;
        scene.picture = QImage(dir.filePath(fields.at(0)));
        for (int i = 0; i < 4; ++i)
            scene.corners.emplace_back(fields.at(1 + 2 * i).toFloat(), fields.at(2 + 2 * i).toFloat());
        if (!scene.picture.isNull())
            scenes.push_back(std::move(scene));
    }
    return scenes;
}

// Intersection over union of two convex quadrilaterals, each cut to the frame.
double intersectionOverUnion(std::vector<cv::Point2f> a, std::vector<cv::Point2f> b, const QSize& frame)
{
    const std::vector<cv::Point2f> box {{0, 0}, {float(frame.width()), 0},
        {float(frame.width()), float(frame.height())}, {0, float(frame.height())}};
    const auto area = [](const std::vector<cv::Point2f>& polygon) {
        return polygon.size() < 3 ? 0.0 : std::fabs(cv::contourArea(polygon));
    };
    const auto clip = [&](std::vector<cv::Point2f> polygon) {
        if (cv::contourArea(polygon, true) < 0)
            std::reverse(polygon.begin(), polygon.end());
        std::vector<cv::Point2f> inside;
        cv::intersectConvexConvex(polygon, box, inside);
        return inside;
    };
    a = clip(a);
    b = clip(b);
    std::vector<cv::Point2f> both;
    if (a.size() >= 3 && b.size() >= 3)
        cv::intersectConvexConvex(a, b, both);
    const double common = area(both);
    const double all = area(a) + area(b) - common;
    return all > 0 ? common / all : 0.0;
}

void benchDeskScenes(const QDir& dir)
{
    const std::vector<Scene> scenes = readScenes(dir);
    if (scenes.empty()) {
        std::fprintf(stderr, "no desk scenes in %s\n", qPrintable(dir.path()));
        return;
    }
    constexpr int kRuns = 20;
    std::vector<cv::Mat> quarters;
    for (const Scene& scene : scenes) {
        const QSizeF quarter(scene.picture.width() * 0.25, scene.picture.height() * 0.25);
        quarters.push_back(
            scanner::cvMatFromImage(scanner::imageWithImageScaledToSize(scene.picture, quarter)));
    }
    const Timing find = millisecondsPerRun(kRuns, [&] {
        for (const cv::Mat& mat : quarters)
            scanner::findSquaresInImage(mat);
    });
    std::printf("desk-find %.3f %.3f (%zu frames)\n", find.wall / scenes.size(), find.cpu / scenes.size(),
        scenes.size());
    const Timing pass = millisecondsPerRun(kRuns, [&] {
        for (const Scene& scene : scenes) {
            scanner::Square last(4, cv::Point(0, 0));
            scanner::detectPage(scene.picture, QSizeF(scene.picture.size()), last);
        }
    });
    std::printf("desk-pass %.3f %.3f\n", pass.wall / scenes.size(), pass.cpu / scenes.size());
    double sum = 0;
    double lowest = 1;
    int found = 0;
    for (const Scene& scene : scenes) {
        scanner::Square last(4, cv::Point(0, 0));
        const QSizeF view(scene.picture.size());
        const scanner::OverlayPoints points = scanner::detectPage(scene.picture, view, last);
        std::vector<cv::Point2f> overlay;
        for (const QPointF& point : points)
            overlay.emplace_back(float(point.x()), float(point.y()));
        found += points != scanner::viewOutline(view);
        const double iou = intersectionOverUnion(overlay, scene.corners, scene.picture.size());
        sum += iou;
        lowest = std::min(lowest, iou);
    }
    std::printf("desk-iou %.4f %.4f %d %zu\n", sum / scenes.size(), lowest, found, scenes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_scanner PICTURE_DIR [DESK_DIR]\n");
        return 2;
    }
    cv::setNumThreads(0);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const char* name : {"find-320x180", "find-480x270"}) {
        const cv::Mat mat
            = scanner::cvMatFromImage(QImage(dir.filePath(QLatin1String(name) + QLatin1String(".png"))));
        if (mat.empty())
            return 1;
        size_t found = 0;
        const Timing ms = millisecondsPerRun(200, [&] { found = scanner::findSquaresInImage(mat).size(); });
        std::printf("%s %.3f %.3f (%zu candidates)\n", name, ms.wall, ms.cpu, found);
    }
    const cv::Mat photo
        = scanner::cvMatFromImage(QImage(dir.filePath(QStringLiteral("photo-4000x3000.png"))));
    if (photo.empty())
        return 1;
    const scanner::Square corners {{400, 300}, {350, 2700}, {3600, 2750}, {3650, 250}};
    const Timing ms = millisecondsPerRun(10, [&] { scanner::warpSquareToRectangle(photo, corners); });
    std::printf("warp-4000x3000 %.3f %.3f\n", ms.wall, ms.cpu);
    if (argc == 3)
        benchDeskScenes(QDir(QString::fromLocal8Bit(argv[2])));
    return 0;
}
