#include "OrlentisCore/Error.h"

#include <cstring>

namespace orlentis {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toStdString())
{
}

Error::~Error() = default;

FileError::FileError(QString message, int errorNumber)
    : Error(std::move(message))
    , m_errno(errorNumber)
{
}

FileError FileError::fromErrno(const QString& what, int errorNumber)
{
    return FileError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber)), errorNumber);
}

QString localizedDescription(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace orlentis
