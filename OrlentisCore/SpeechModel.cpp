// The speech model's files (see SpeechModel.h).
#include "OrlentisCore/SpeechModel.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis::SpeechModel {

QString defaultDirectory()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

// All three files must exist below `directory`; a link to a file counts. Their contents are not
// read, so a damaged model still passes.
bool isInstalled(const QString& directory)
{
    const QDir model(directory);
    return QFileInfo(model.filePath(QStringLiteral("en-us/mdef"))).isFile()
        && QFileInfo(model.filePath(QStringLiteral("en-us.lm.bin"))).isFile()
        && QFileInfo(model.filePath(QStringLiteral("cmudict-en-us.dict"))).isFile();
}

} // namespace orlentis::SpeechModel
