// A second process in the middle of an export's size estimate, for the test
// of what a kill leaves: estimates the MP4 of the recording named by its
// argument again and again until it is killed.
#include "EditorKit/session/EditSession.h"
#include "EditorKit/export/ExportEstimate.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    if (argc < 2)
        return 2;
    const QString bundle = QString::fromLocal8Bit(argv[1]);
    const orlentis::EditModel edit = orlentis::EditSession::loadEdit(bundle).edit;
    const orlentis::ExportSettings settings(orlentis::ExportSettings::Format::mp4, orlentis::ExportSettings::Size::original);
    for (;;)
        orlentis::ExportEstimate::measure(bundle, edit, settings, nullptr, {});
}
