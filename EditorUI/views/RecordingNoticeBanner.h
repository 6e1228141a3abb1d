// What happened to a recording while it was made, at the top of its editor:
// why it stopped when the user did not stop it and what was kept, what
// happened to its tracks on the way (a microphone disconnected) and how much
// of each was dropped. All of it comes from the bundle's manifest; the
// banner is not shown when the manifest has nothing to tell.
#pragma once

#include "RecordingBundle/RecordingManifest.h"

#include <QLabel>
#include <optional>

namespace orlentis {

class RecordingNoticeBanner : public QLabel {
    Q_OBJECT

public:
    // `kept`: how long the recording that can be played is, when known.
    RecordingNoticeBanner(const RecordingManifest& manifest, std::optional<double> kept, QWidget* parent = nullptr);

    // The banner's lines, one sentence or two each; none when the recording
    // went as the user meant.
    static QStringList lines(const RecordingManifest& manifest, std::optional<double> kept);
};

} // namespace orlentis
