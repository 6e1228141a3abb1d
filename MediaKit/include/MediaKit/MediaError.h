// Failures of the media layer: what FFmpeg reports, in its own words, so that a
// file that cannot be read or written fails with the library's error text.
#pragma once

#include "OrlentisCore/Error.h"

namespace orlentis {

class MediaError : public Error {
public:
    explicit MediaError(QString message, int code = 0);
    // `details`: what the system said.
    MediaError(QString message, QString details, int code);

    // FFmpeg's negative AVERROR code, 0 when the failure is our own.
    int code() const { return m_code; }
    // The system error number of an AVERROR that wraps one (AVERROR(ENOSPC)).
    int systemErrorNumber() const noexcept override;
    // The file holds no stream of the kind asked for (no sound, no video).
    bool isMissingStream() const;

    // The library's text for an AVERROR code.
    static MediaError fromCode(int code);

    // FFmpeg found data it cannot make sense of: a damaged or foreign file.
    bool isInvalidData() const;

private:
    int m_code;
};

} // namespace orlentis
