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
        video.realTime = fragmented;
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
