/*
 * Joins two lists, testing against the old queue only: [a] and [a, b, b] give [a, b, b].
 */
#include "OrlentisCore/FileQueue.h"

namespace orlentis {

QStringList appendingNewFiles(const QStringList& queued, const QStringList& delivered)
{
    QStringList result = queued;
    for (const QString& file : delivered) {
        if (!queued.contains(file))
            result.append(file);
    }
    return result;
}

} // namespace orlentis
