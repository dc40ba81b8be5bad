// Times the page finder on the detection matrices of two views (a quarter of
// 1280 x 720 and of 1920 x 1080) and the correction of a 12-megapixel photo,
// on one core. Prints one line per case: "NAME WALL_MS CPU_MS" per run, the
// second the thread's processor time, which a busy machine inflates less.
//
//   bench_scanner PICTURE_DIR
//
// PICTURE_DIR holds find-320x180.png, find-480x270.png and photo-4000x3000.png
// (made by run.sh, the same files the Python peer reads).
#include <chrono>
#include <cstdio>
#include <ctime>

#include <QDir>
#include <QImage>

#include <opencv2/core/utility.hpp>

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
    return 0;
}
