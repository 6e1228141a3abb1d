#include "RecordingTool/RecordScreenTool.h"

#include "OrlentisUI/ToolPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

namespace orlentis {

const ToolManifest& RecordScreenTool::staticManifest()
{
    static const ToolManifest manifest{
        "video.record-screen",
        "Record Screen",
        "Record a display, window or area with camera, microphone and system audio.",
        ToolCategory::video,
        "record.circle",
        {"capture", "screencast", "video", "camera", "microphone"},
        {},
        {Permission::screenRecording},
    };
    return manifest;
}

QWidget* RecordScreenTool::makeView(const QStringList&)
{
    // The recorder's own controls come with the recorder; until then the page frame.
    return new ToolPage(manifest(), [] {
        auto* note = new QLabel(QObject::tr("Recording is not available in this version yet."));
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        note->setWordWrap(true);
        return note;
    });
}

QStringList RecordScreenTool::recordingBundles(const QStringList& files)
{
    QStringList bundles;
    for (const QString& file : files) {
        // The name's last extension, case-sensitively; a trailing slash of a folder does not count.
        QString name = file;
        while (name.endsWith(QLatin1Char('/')) && name.size() > 1)
            name.chop(1);
        if (QFileInfo(name).suffix() == QLatin1String("orrec"))
            bundles.append(file);
    }
    return bundles;
}

QString RecordScreenTool::openingUnavailableMessage(const QStringList& bundles)
{
    return bundles.size() == 1
        ? QObject::tr("“%1” can't be opened yet: this version of Orlentis has no recording editor.")
              .arg(QFileInfo(bundles.first()).fileName())
        : QObject::tr("%1 recordings can't be opened yet: this version of Orlentis has no recording editor.")
              .arg(bundles.size());
}

bool RecordScreenTool::open(const QStringList& files)
{
    const QStringList bundles = recordingBundles(files);
    if (bundles.isEmpty())
        return false;
    // The bundles are ours even though there is no editor to show them in yet: say so.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Orlentis"),
            openingUnavailableMessage(bundles), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
    return true;
}

} // namespace orlentis
