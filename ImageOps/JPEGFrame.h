// The frame header of a JPEG file (its SOF segment), found by walking the
// segments in front of it: the picture's size and each component's sampling,
// from which follows what a decoder holds for a progressive file.
#pragma once

#include <QList>
#include <optional>

class QIODevice;

namespace orlentis {

struct JPEGFrame {
    struct Component {
        int horizontalSampling = 1; // 1…4
        int verticalSampling = 1;
    };
    qint64 width = 0;
    qint64 height = 0; // 0 when a DNL segment after the first scan gives it
    QList<Component> components;

    // The bytes of the DCT coefficients of the whole picture: what libjpeg
    // holds from the first scan of a progressive file to its end, each
    // component's blocks rounded up to whole MCUs, 64 coefficients of 2
    // bytes each. For a picture of `height` rows when the frame gives none.
    qint64 coefficientBytes(qint64 height) const;

    // The frame of the JPEG file in `device`, reading only segment headers
    // and the frame itself; none when the walk meets the first scan, the
    // file's end or anything that is not a segment before it finds a frame.
    static std::optional<JPEGFrame> of(QIODevice& device);
};

} // namespace orlentis
