/*
 * Describes recording failures in two forms: a sentence for each case, and a short description
 * that names the case or the exception's type. The static factories build a RecorderError either
 * from its case alone or from a message with details and, for the track writer, the track's name.
 * The free debugDescription accepts any std::exception: it hands a RecorderError to the member
 * function of the same name, and describes other errors by their demangled type name and their
 * message. Nothing here keeps state between calls.
 */
#include "RecorderKit/RecorderError.h"

#include "OrlentisCore/RawValues.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace orlentis {

RecorderError::RecorderError(Case errorCase)
    : CaseFailure(errorCase)
{
}

// The message is stored as given, so a factory that has only details to add must pass the case's
// standard text itself, as noSoundServer and noPicture do with messageFor.
RecorderError::RecorderError(Case errorCase, QString message, QString trackName, QString details)
    : CaseFailure(errorCase, std::move(message), std::move(details))
    , m_trackName(std::move(trackName))
{
}

QString RecorderError::messageFor(Case errorCase)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // case added without a text.
    switch (errorCase) {
    case Case::writerSetup:
        return QStringLiteral("Could not set up the track writer.");
    case Case::screenRecordingDenied:
        // How to allow it depends on the desktop: the capture back-end's
        // refusal (CaptureBackend::screenRecordingDenied) says it.
        return QStringLiteral("Screen Recording permission is off for Orlentis.");
    case Case::microphoneDenied:
        return QStringLiteral("Microphone permission is off for Orlentis.");
    case Case::cameraDenied:
        return QStringLiteral("Camera permission is off for Orlentis.");
    case Case::sourceNotFound:
        return QStringLiteral("The selected display or window is no longer available.");
    case Case::noCamera:
        return QStringLiteral("No camera found.");
    case Case::alreadyStarted:
        return QStringLiteral("This recording session was already started.");
    case Case::noPicture:
        return QStringLiteral("No picture of the screen was recorded: the recording ended before its first picture.");
    case Case::displayDisconnected:
        return QStringLiteral("the display was disconnected.");
    case Case::displayChanged:
        return QStringLiteral("the display changed its size or place.");
    case Case::noSoundServer:
        return QStringLiteral("Sound cannot be recorded because no sound server is running.");
    }
    // Reached only by a value that none of the cases above matches; the result is then a null
    // string.
    return {};
}

RecorderError RecorderError::writerSetup(const QString& trackName, const QString& details)
{
    // Unlike the text in messageFor, this one names the track: “microphone” gives “Could not set
    // up the microphone track writer.” The bare name is also kept, for debugDescription.
    return RecorderError(Case::writerSetup, QStringLiteral("Could not set up the ") + trackName + QStringLiteral(" track writer."),
        trackName, details);
}

RecorderError RecorderError::screenRecordingDenied(const QString& message)
{
    return RecorderError(Case::screenRecordingDenied, message, QString(), QString());
}
RecorderError RecorderError::microphoneDenied() { return RecorderError(Case::microphoneDenied); }
RecorderError RecorderError::cameraDenied() { return RecorderError(Case::cameraDenied); }
RecorderError RecorderError::sourceNotFound() { return RecorderError(Case::sourceNotFound); }
RecorderError RecorderError::noCamera() { return RecorderError(Case::noCamera); }
RecorderError RecorderError::alreadyStarted() { return RecorderError(Case::alreadyStarted); }
RecorderError RecorderError::displayDisconnected() { return RecorderError(Case::displayDisconnected); }
RecorderError RecorderError::displayChanged() { return RecorderError(Case::displayChanged); }
RecorderError RecorderError::noSoundServer(const QString& details)
{
    return RecorderError(Case::noSoundServer, messageFor(Case::noSoundServer), QString(), details);
}
RecorderError RecorderError::noPicture(const QString& details)
{
    return RecorderError(Case::noPicture, messageFor(Case::noPicture), QString(), details);
}

QString RecorderError::debugDescription() const
{
    // Built at compile time, once for all calls. A new case needs its pair here as well as its
    // text in messageFor.
    static constexpr auto caseNames = rawValues<Case>(std::pair {Case::writerSetup, "writerSetup"},
        std::pair {Case::screenRecordingDenied, "screenRecordingDenied"}, std::pair {Case::microphoneDenied, "microphoneDenied"},
        std::pair {Case::cameraDenied, "cameraDenied"}, std::pair {Case::sourceNotFound, "sourceNotFound"},
        std::pair {Case::noCamera, "noCamera"}, std::pair {Case::alreadyStarted, "alreadyStarted"},
        std::pair {Case::noPicture, "noPicture"}, std::pair {Case::displayDisconnected, "displayDisconnected"},
        std::pair {Case::displayChanged, "displayChanged"},
        std::pair {Case::noSoundServer, "noSoundServer"});
    // Only this case carries a track name, so only it gets an argument, as in
    // writerSetup("screen").
    if (kind() == Case::writerSetup)
        return QStringLiteral("%1(\"%2\")").arg(caseNames.raw(kind()), m_trackName);
    return caseNames.raw(kind());
}

static QString typeName(const std::exception& error)
{
    int status = 0;
    // With a null output buffer, the demangler allocates the result with malloc, so it has to be
    // released with free, not delete. The name is copied into the QString before that.
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    std::free(demangled);
    // The prefix is exactly 10 characters long, so “orlentis::FileError” becomes “FileError”.
    if (name.startsWith(QLatin1String("orlentis::")))
        name.remove(0, 10);
    return name;
}

QString debugDescription(const std::exception& error)
{
    if (auto* own = dynamic_cast<const RecorderError*>(&error))
        return QStringLiteral("RecorderError.") + own->debugDescription();
    // A file error also shows its errno value, as in FileError(code: 2, "…"). The message is
    // filled in last, so a percent sign in it is not taken for a placeholder.
    if (auto* file = dynamic_cast<const FileError*>(&error))
        return QStringLiteral("%1(code: %2, \"%3\")").arg(typeName(error)).arg(file->errorNumber()).arg(file->message());
    // Both values go into one arg call, which replaces them in a single pass; text such as “%2”
    // inside the first is left alone.
    return QStringLiteral("%1(\"%2\")").arg(typeName(error), localizedDescription(error));
}

} // namespace orlentis
