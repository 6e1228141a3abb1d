// The most recent recording as the recorder's side panel shows it on its
// card: the bundle, with its thumbnail and duration where they could be read
// (a bundle recovered at launch has neither). The recorder model's
// lastRecording (RecorderModel::LastRecording).
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace orlentis {

struct LastRecording {
    QString bundlePath;
    std::optional<QImage> thumbnail;
    std::optional<double> duration;
};

} // namespace orlentis
