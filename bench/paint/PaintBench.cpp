// How long the canvas takes to draw one 200-point stroke segment on a
// 1920x1080 canvas, with the application's brush: the median and range of
// 200 segments, and the 90th percentile. Goal: the median under 1 ms; exits 1
// when missed. There is no outside peer for the software canvas: the goal is
// absolute.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "BenchSupport.h"
#include "viewers/PaintingView.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PaintingView canvas;
    canvas.resize(1920, 1080);
    canvas.setBrushColor(1.0f, 0.5f, 0.25f);
    std::vector<double> times;
    for (int run = 0; run < 200; ++run) {
        const double y = 100 + (run % 50) * 15;
        QElapsedTimer timer;
        timer.start();
        const int points = canvas.renderLineFromPoint({200.0, y}, {400.0, y});
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (points != 200) {
            std::fprintf(stderr, "a segment drew %d points, not 200\n", points);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("peer: none (no outside program draws with this brush); the goal is absolute\n");
    std::printf("segment-200, %d segments, brush %d px, %s: median %.3f ms (%.3f-%.3f), p90 %.3f ms\n",
        int(times.size()), canvas.pointSize(), bench::cpusAndLoad().constData(), median, times.front(),
        times.back(), times[times.size() * 9 / 10]);
    const bool met = median < 1.0;
    std::printf("goal: median under 1 ms: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
