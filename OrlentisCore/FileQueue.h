// The queue rule of the file pages: delivered files join at the end, except
// those queued already; the order of first arrival is kept.
#pragma once

#include <QStringList>

namespace orlentis {

// `queued` followed by the delivered files that `queued` did not hold before
// this delivery (a file delivered twice in one go joins twice).
QStringList appendingNewFiles(const QStringList& queued, const QStringList& delivered);

} // namespace orlentis
