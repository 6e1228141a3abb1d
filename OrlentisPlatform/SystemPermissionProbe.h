// The real probes behind the permission centre: what each permission depends
// on in a Linux desktop session.
#pragma once

#include "OrlentisPlatform/PermissionCenter.h"

#include <QList>
#include <QString>

namespace orlentis {

class SystemPermissionProbe : public PermissionProbe {
public:
    struct Locations {
        QString deviceDirectory = QStringLiteral("/dev");
        // The folder holding the English acoustic model ("en-us"), the
        // language model and the pronunciation dictionary.
        QString speechModelDirectory = defaultSpeechModelDirectory();
    };

    SystemPermissionProbe();
    explicit SystemPermissionProbe(Locations locations);

    PermissionStatus status(Permission permission) const override;

    static QString defaultSpeechModelDirectory();

    // The rules that turn what was found into a status, apart from the probing.
    static PermissionStatus screenRecordingStatus(bool x11Answers, bool hasSharedMemory);
    static PermissionStatus microphoneStatus(bool soundServerAnswers);
    // One entry per video capture node: 0 when it opened, else the errno.
    static PermissionStatus cameraStatus(const QList<int>& openResults);
    static PermissionStatus accessibilityStatus(bool x11Answers, bool hasEwmhWindowManager);
    static PermissionStatus speechRecognitionStatus(bool modelInstalled);

private:
    PermissionStatus probeScreenRecording() const;
    PermissionStatus probeMicrophone() const;
    PermissionStatus probeCamera() const;
    PermissionStatus probeAccessibility() const;
    PermissionStatus probeSpeechRecognition() const;

    Locations m_locations;
};

} // namespace orlentis
