// The media libraries are reached through jump stubs that open them on the
// first call (cmake/LazyLibraries.cmake). ctest runs each case in a process
// of its own, and nothing else in these tests calls these functions, so each
// call below is the first of its function: it goes through the stub's
// resolver, which must hand floating-point, variadic and stack arguments on
// intact. openAll() opens them ahead of any call, and exit() stops it when
// it runs in the background.
#include "OrlentisLazy/LazyLibraries.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/rational.h>
#include <libswresample/swresample.h>
#include <libswscale/version.h>
}

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

bool isOpen(const std::string& soname)
{
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

const std::string scaler = "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR);
const std::string codecs = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);

} // namespace

TEST(LazyLinking, FloatingPointArgumentReachesTheLibrary)
{
    const AVRational rate = av_d2q(29.97, 100000);
    EXPECT_EQ(rate.num, 2997);
    EXPECT_EQ(rate.den, 100);
}

TEST(LazyLinking, VariadicArgumentsReachTheLibrary)
{
    char text[64] = "<";
    const size_t length = av_strlcatf(text, sizeof text, "%.2f|%d|%s|%.1f|%lld", 1.25, 7, "x", -2.5, 1LL << 40);
    EXPECT_EQ(std::string(text), "<1.25|7|x|-2.5|1099511627776");
    EXPECT_EQ(length, std::string(text).size());
}

TEST(LazyLinking, ArgumentsPassedOnTheStackReachTheLibrary)
{
    // Eight arguments: the height and the alignment go on the stack.
    const std::uint8_t rows[2][4] = {{1, 2, 3, 99}, {4, 5, 6, 99}};
    const std::uint8_t* planes[4] = {rows[0], nullptr, nullptr, nullptr};
    const int lineSizes[4] = {4, 0, 0, 0};
    std::uint8_t packed[8] = {};
    const int written = av_image_copy_to_buffer(packed, sizeof packed, planes, lineSizes, AV_PIX_FMT_GRAY8, 3, 2, 1);
    ASSERT_EQ(written, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), 6), std::string("\1\2\3\4\5\6", 6));
}

TEST(LazyLinking, EveryLibraryOfTheStackOpens)
{
    // A library of its own, reached first through its own stubs.
    EXPECT_EQ(swresample_version() >> 16, static_cast<unsigned>(LIBSWRESAMPLE_VERSION_MAJOR));
}

TEST(LazyLinking, OpenAllOpensTheLibrariesBeforeTheirFirstCall)
{
    if (isOpen(scaler))
        GTEST_SKIP() << "built with the media libraries linked as usual";
    orlentis::lazy::openAll();
    EXPECT_TRUE(isOpen(scaler));
    EXPECT_TRUE(isOpen(codecs));
}

// What the process looks like to a handler of exit() that runs after the
// loader's: how many threads it has and which of the libraries are open.
struct ExitView {
    std::size_t threads = 0;
    std::vector<bool> open;
    bool operator==(const ExitView&) const = default;
};

ExitView viewNow()
{
    ExitView view;
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    view.threads = static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
    const std::string libraries[] = {"libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR), codecs,
        "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR), scaler,
        "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR)};
    for (const std::string& soname : libraries)
        view.open.push_back(isOpen(soname));
    return view;
}

TEST(LazyLinking, ExitStopsAndWaitsForTheBackgroundOpening)
{
    // A library opened after exit() has begun runs the constructors of the
    // libraries it needs again, once the dynamic loader has finalized them:
    // libgomp and GObject abort on that. The program leaves the opening
    // running, so exit() must stop it and wait for the library in hand.
    if (isOpen(scaler))
        GTEST_SKIP() << "built with the media libraries linked as usual";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::size_t threadsBefore = viewNow().threads;
            // Registered before the loader's handler, so it runs after it.
            std::atexit(+[] {
                const ExitView atExit = viewNow();
                if (atExit.threads != threadsBefore) {
                    std::fprintf(stderr, "the opening thread still runs once exit() has begun\n");
                    std::_Exit(3);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!(viewNow() == atExit)) {
                    std::fprintf(stderr, "a library was opened once exit() had begun\n");
                    std::_Exit(4);
                }
            });
            orlentis::lazy::openAllInBackground();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
