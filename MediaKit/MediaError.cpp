// FFmpeg error codes as typed errors.
#include "MediaKit/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace orlentis {

MediaError::MediaError(QString message, int code)
    : Error(std::move(message))
    , m_code(code)
{
}

MediaError::MediaError(QString message, QString details, int code)
    : Error(std::move(message), std::move(details))
    , m_code(code)
{
}

int MediaError::systemErrorNumber() const noexcept
{
    // FFmpeg's own codes are tags far below the system's numbers.
    return m_code < 0 && m_code > -4096 ? -m_code : 0;
}

bool MediaError::isMissingStream() const
{
    return m_code == AVERROR_STREAM_NOT_FOUND;
}

MediaError MediaError::fromCode(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError(QString::fromUtf8(text), code);
}

bool MediaError::isInvalidData() const
{
    return m_code == AVERROR_INVALIDDATA;
}

} // namespace orlentis
