// Running out of memory while a sheet is read or written on the workers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

#include <QThread>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "foundation/DispatchQueue.h"
#include "spreadsheet/Spreadsheet.h"

// AddressSanitizer's allocator ends the process when memory runs out, where
// operator new would throw.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The process's address space now, in bytes.
size_t addressSpace()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (file) {
        if (std::fscanf(file, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(file);
    }
    return pages * 4096;
}

// Starts every worker of the shared queue while there is room for its stack:
// each holds its first iteration until all have begun, so none is still
// starting when the room is cut.
void startEveryWorker()
{
    const size_t workers = size_t(std::max(1, QThread::idealThreadCount()));
    std::atomic<size_t> begun {0};
    platform::DispatchQueue::concurrentPerform(64, [&](size_t) {
        ++begun;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (begun < workers && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    });
}

// Leaves the process `room` bytes of address space more than it has now.
void limitAddressSpace(size_t room)
{
    const rlimit limit {addressSpace() + room, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
}

} // namespace

TEST(SheetMemoryDeathTest, RunningOutOfMemoryFailsTheOpenWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // About 48 million cells: far more than the room left below, at some
    // 16 bytes a cell.
    QByteArray line;
    for (int c = 0; c < 60; ++c)
        line += "1,";
    line += '\n';
    const QByteArray csv = line.repeated(800000);
    EXPECT_EXIT(
        {
            startEveryWorker();
            auto sheet = sheettest::sheetFrom("kept\n");
            limitAddressSpace(size_t(384) << 20);
            platform::Error error;
            const bool opened = sheet->loadFromContents(csv, QStringLiteral("csv"), &error);
            const bool told = error.description.contains(QLatin1String("not enough memory"));
            std::_Exit(
                !opened && told && sheet->cellWithinSheet(0, 0)->value() == QLatin1String("kept") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SheetMemoryDeathTest, RunningOutOfMemoryFailsTheSaveWithAnError)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer ends the process instead of throwing std::bad_alloc";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QByteArray line;
    for (int c = 0; c < 60; ++c)
        line += "some text,";
    line += '\n';
    const QByteArray csv = line.repeated(200000);
    EXPECT_EXIT(
        {
            startEveryWorker();
            auto sheet = sheettest::sheetFrom(csv);
            // Room for less than the file's text: the save runs out of memory.
            limitAddressSpace(size_t(32) << 20);
            platform::Error error;
            const std::optional<QByteArray> contents = sheet->contentsForType(QStringLiteral("csv"), &error);
            std::_Exit(!contents && error.description.contains(QLatin1String("not enough memory")) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
