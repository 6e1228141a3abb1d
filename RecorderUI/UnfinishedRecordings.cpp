// The recovery of unfinished recordings at launch (see UnfinishedRecordings.h).
#include "UnfinishedRecordings.h"

#include "OrlentisCore/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace orlentis {

UnfinishedRecordings::UnfinishedRecordings(CaptureServices& capture)
    : m_capture(capture)
{
}

std::optional<QString> UnfinishedRecordings::finish(const QString& folder, const std::function<void(const QString& bundle)>& visited) const
{
    const QStringList bundles = m_capture.unfinished(folder);
    QStringList failures;
    for (const QString& bundle : bundles) {
        try {
            m_capture.recover(bundle);
        } catch (const std::exception& error) {
            // It is still handed on with what it recorded. The bundle keeps
            // its recovery file, so the next launch tries again.
            QString text = writeFailureMessage(
                tr("The recording \u201C%1\u201D couldn\u2019t be finished.").arg(QFileInfo(bundle).completeBaseName()), error);
            // A cause without a sentence of its own is given in its words.
            if (writeFailureReason(systemErrorNumber(error)).isEmpty())
                text += QLatin1Char(' ') + localizedDescription(error);
            failures << text + QLatin1Char(' ')
                    + tr("What it recorded is kept in \u201C%1\u201D, and finishing it will be tried again the next "
                         "time Orlentis starts.")
                          .arg(QDir::toNativeSeparators(bundle));
        }
        visited(bundle);
    }
    if (failures.isEmpty())
        return std::nullopt;
    return failures.join(QLatin1Char('\n'));
}

} // namespace orlentis
