#include "RecorderKit/RecorderError.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace orlentis {

RecorderError::RecorderError(Case errorCase, QString message, QString trackName)
    : Error(std::move(message))
    , m_case(errorCase)
    , m_trackName(std::move(trackName))
{
}

RecorderError RecorderError::writerSetup(const QString& trackName)
{
    return RecorderError(Case::writerSetup, QStringLiteral("Could not set up the ") + trackName + QStringLiteral(" track writer."), trackName);
}

RecorderError RecorderError::screenRecordingDenied()
{
    return RecorderError(Case::screenRecordingDenied,
        QStringLiteral("Screen Recording permission is off. Turn it on for Orlentis by logging in to an X11 (Xorg) session, then relaunch."));
}

RecorderError RecorderError::microphoneDenied()
{
    return RecorderError(Case::microphoneDenied, QStringLiteral("Microphone permission is off for Orlentis."));
}

RecorderError RecorderError::cameraDenied()
{
    return RecorderError(Case::cameraDenied, QStringLiteral("Camera permission is off for Orlentis."));
}

RecorderError RecorderError::sourceNotFound()
{
    return RecorderError(Case::sourceNotFound, QStringLiteral("The selected display or window is no longer available."));
}

RecorderError RecorderError::noCamera()
{
    return RecorderError(Case::noCamera, QStringLiteral("No camera found."));
}

RecorderError RecorderError::alreadyStarted()
{
    return RecorderError(Case::alreadyStarted, QStringLiteral("This recording session was already started."));
}

QString RecorderError::debugDescription() const
{
    switch (m_case) {
    case Case::writerSetup:
        return QStringLiteral("writerSetup(\"%1\")").arg(m_trackName);
    case Case::screenRecordingDenied:
        return QStringLiteral("screenRecordingDenied");
    case Case::microphoneDenied:
        return QStringLiteral("microphoneDenied");
    case Case::cameraDenied:
        return QStringLiteral("cameraDenied");
    case Case::sourceNotFound:
        return QStringLiteral("sourceNotFound");
    case Case::noCamera:
        return QStringLiteral("noCamera");
    case Case::alreadyStarted:
        return QStringLiteral("alreadyStarted");
    }
    return {};
}

static QString typeName(const std::exception& error)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    std::free(demangled);
    if (name.startsWith(QLatin1String("orlentis::")))
        name.remove(0, 10);
    return name;
}

QString debugDescription(const std::exception& error)
{
    if (auto* own = dynamic_cast<const RecorderError*>(&error))
        return QStringLiteral("RecorderError.") + own->debugDescription();
    if (auto* file = dynamic_cast<const FileError*>(&error))
        return QStringLiteral("%1(code: %2, \"%3\")").arg(typeName(error)).arg(file->errorNumber()).arg(file->message());
    return QStringLiteral("%1(\"%2\")").arg(typeName(error), localizedDescription(error));
}

} // namespace orlentis
