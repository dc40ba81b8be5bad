// How long the canvas takes to draw one 200-point stroke segment on a
// 1920x1080 canvas (goal: under 1 ms), with the application's brush.
// There is no outside peer for the software canvas: the goal is absolute.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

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
        if (points != 200)
            return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("segment-200 median %.3f ms p90 %.3f ms (goal < 1 ms, brush %d px)\n",
        times[times.size() / 2], times[times.size() * 9 / 10], canvas.pointSize());
    return 0;
}
