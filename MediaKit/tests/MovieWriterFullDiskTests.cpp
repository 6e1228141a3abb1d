// The movie writer on a disk that fills up for real: a trailer that cannot be
// written is reported, and afterwards nothing more is written to the file,
// not even when the writer goes away (the trailer has torn the muxer down).
#include "MediaKit/MovieWriter.h"

#include "testsupport/FullDisk.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace orlentis;
using namespace orlentis::media;

TEST(MovieWriterFullDisk, AFailedTrailerIsReportedAndNothingIsWrittenAfterIt)
{
    // A finished export, and a recording's track (fragmented) at its stop.
    for (const bool fragmented : {false, true}) {
        SCOPED_TRACE(fragmented ? "fragmented" : "in one piece");
        orlentis::testing::FullDisk disk(8 << 20);
        if (!disk.isValid())
            GTEST_SKIP() << "no way to fill a disk here";
        const QString path = QDir(disk.path()).filePath(QStringLiteral("movie.mov"));
        MovieWriter::Options options;
        options.fragmented = fragmented;
        options.fragmentSeconds = 0;
        auto writer = std::make_unique<MovieWriter>(path, options);
        MovieWriter::VideoSettings video;
        video.width = 64;
        video.height = 48;
        video.preset = QStringLiteral("ultrafast");
        if (fragmented)
            video.realTime = PictureQuality {};
        writer->addVideo(video);
        writer->addAudio({});
        writer->start();
        std::vector<uint8_t> pixels(64 * 48 * 4);
        std::vector<float> sound(1600 * 2, 0.1f);
        for (int f = 0; f < 60; ++f) {
            std::fill(pixels.begin(), pixels.end(), uint8_t(f * 4));
            writer->appendVideo(FrameView::packed(PixelFormat::bgra, 64, 48, pixels.data(), 256), f / 30.0);
            writer->appendAudio(sound.data(), 1600, f / 30.0);
            if (fragmented && f == 29)
                writer->cutFragment();
        }
        disk.fill(QFileInfo(path).size());
        EXPECT_THROW(writer->finish(), MediaError);
        const qint64 failed = QFileInfo(path).size();
        disk.release();
        writer.reset();
        EXPECT_EQ(QFileInfo(path).size(), failed) << "written after the failed trailer";
    }
}

TEST(MovieWriterFullDisk, APictureThatCannotBeWrittenLeavesTheWriterAsItWas)
{
    // Pictures of noise go straight through to the file (each real-time
    // picture as the next one comes) until the disk is full: the picture
    // whose encoding fails to write is reported, and the writer's track ends
    // where it did before it, the picture's time still free for another.
    orlentis::testing::FullDisk disk(8 << 20);
    if (!disk.isValid())
        GTEST_SKIP() << "no way to fill a disk here";
    const QString path = QDir(disk.path()).filePath(QStringLiteral("movie.mov"));
    MovieWriter writer(path);
    MovieWriter::VideoSettings video;
    video.width = 320;
    video.height = 240;
    video.preset = QStringLiteral("ultrafast");
    video.realTime = PictureQuality {};
    writer.addVideo(video);
    writer.start();
    std::vector<uint8_t> pixels(320 * 240 * 4);
    uint32_t seed = 1;
    const auto picture = [&] {
        for (auto& p : pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = uint8_t(seed >> 24);
        }
        return FrameView::packed(PixelFormat::bgrx, 320, 240, pixels.data(), 320 * 4);
    };
    int written = 0;
    for (; written < 4; ++written)
        ASSERT_TRUE(writer.appendVideo(picture(), written / 30.0, 1.0));
    const double before = writer.duration();
    EXPECT_NEAR(before, 3 / 30.0 + 1.0, 1e-3);
    disk.fill(QFileInfo(path).size());
    // The held picture, and what the file still buffers, go out as more come.
    bool failed = false;
    for (int i = 0; i < 40 && !failed; ++i) {
        const double durationBefore = writer.duration();
        try {
            writer.appendVideo(picture(), (written + i) / 30.0);
        } catch (const MediaError&) {
            failed = true;
            EXPECT_DOUBLE_EQ(writer.duration(), durationBefore) << "the failed picture counted as written";
        }
    }
    EXPECT_TRUE(failed) << "nothing failed on a full disk";
    disk.release();
}
