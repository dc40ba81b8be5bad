// Times the page finder on the detection matrices of two views (a quarter of
// 1280 x 720 and of 1920 x 1080) and the correction of a 12-megapixel photo,
// on one core. Prints one line per case: "NAME MILLISECONDS_PER_RUN".
//
//   bench_scanner PICTURE_DIR
//
// PICTURE_DIR holds find-320x180.png, find-480x270.png and photo-4000x3000.png
// (made by run.sh, the same files the Python peer reads).
#include <chrono>
#include <cstdio>

#include <QDir>
#include <QImage>

#include <opencv2/core/utility.hpp>

#include "ScannerImaging.h"

namespace {

template <typename Work> double millisecondsPerRun(int runs, Work work)
{
    work(); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / runs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_scanner PICTURE_DIR\n");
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
        const double ms = millisecondsPerRun(200, [&] { found = scanner::findSquaresInImage(mat).size(); });
        std::printf("%s %.3f (%zu candidates)\n", name, ms, found);
    }
    const cv::Mat photo
        = scanner::cvMatFromImage(QImage(dir.filePath(QStringLiteral("photo-4000x3000.png"))));
    if (photo.empty())
        return 1;
    const scanner::Square corners {{400, 300}, {350, 2700}, {3600, 2750}, {3650, 250}};
    const double ms = millisecondsPerRun(10, [&] { scanner::warpSquareToRectangle(photo, corners); });
    std::printf("warp-4000x3000 %.3f\n", ms);
    return 0;
}
