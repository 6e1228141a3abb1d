// Finishing at launch the recordings an earlier run left unfinished in the
// recordings folder (the application was killed, or the machine went down,
// while it recorded), and what to tell the user of those that cannot be
// finished now.
#pragma once

#include "RecorderUI/CaptureServices.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <optional>

namespace orlentis {

class UnfinishedRecordings {
    Q_DECLARE_TR_FUNCTIONS(UnfinishedRecordings)

public:
    explicit UnfinishedRecordings(CaptureServices& capture);

    // Finishes each unfinished bundle of `folder` in the order the capture
    // engine lists them, and hands each to `visited` after its turn, finished
    // or not. Returns the user's sentences for those that could not be
    // finished, one a line; nothing when every one was.
    std::optional<QString> finish(const QString& folder, const std::function<void(const QString& bundle)>& visited) const;

private:
    CaptureServices& m_capture;
};

} // namespace orlentis
