// Exporting into a folder that runs out of room for real: the export fails
// with an error that says the disk is full, in every format, and leaves
// nothing behind, not even its hidden partial file.
#include "EditorKit/export/RecordingExporter.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "testsupport/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace orlentis;

TEST(ExportFullDisk, AnExportThatRunsOutOfRoomFailsAndLeavesNothing)
{
    QTemporaryDir root;
    const QString bundle = QDir(root.path()).filePath(QStringLiteral("Recording.orrec"));
    orlentis::testing::RecordedBundle recorded;
    recorded.seconds = 7;
    recorded.screenSize = QSize(640, 360);
    recorded.camera = false;
    orlentis::testing::writeRecordedBundle(bundle, recorded);
    EditModel edit(recorded.seconds, false, Background());

    const std::pair<ExportSettings::Format, QString> formats[] = {{ExportSettings::Format::mp4, QStringLiteral("Edited.mp4")},
        {ExportSettings::Format::mov, QStringLiteral("Edited.mov")}, {ExportSettings::Format::gif, QStringLiteral("Edited.gif")}};
    for (const auto& [format, name] : formats) {
        SCOPED_TRACE(name.toStdString());
        orlentis::testing::FullDisk disk(8 << 20);
        if (!disk.isValid())
            GTEST_SKIP() << "no way to fill a disk here";
        // About 100 KB of room: far less than the export needs.
        const QString room = QDir(disk.path()).filePath(QStringLiteral("room"));
        {
            QFile spare(room);
            ASSERT_TRUE(spare.open(QIODevice::WriteOnly));
            spare.write(QByteArray(100 << 10, 'x'));
        }
        disk.fill(100 << 10);
        QFile::remove(room);
        try {
            RecordingExporter::exportRecording(bundle, edit, ExportSettings(format, ExportSettings::Size::original),
                QDir(disk.path()).filePath(name), nullptr, {}, CancellationToken());
            ADD_FAILURE() << "the export succeeded";
        } catch (const std::exception& error) {
            // The user is told why in the same words for every format, with
            // the system's words as details.
            const int cause = disk.reportsNoSpace() ? ENOSPC : EFBIG;
            EXPECT_EQ(localizedDescription(error), "The file couldn’t be saved. " + writeFailureReason(cause));
            EXPECT_TRUE(failureDetails(error).contains(QString::fromLocal8Bit(std::strerror(cause))))
                << failureDetails(error).toStdString();
        }
        disk.release();
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "left behind";
    }
}
