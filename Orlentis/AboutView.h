// The About page: logo, name and version, the update button, the tagline and
// links to the web site, a contact address and the acknowledgements.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace orlentis {

class AppUpdates;

class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(AppUpdates& updates, QWidget* parent = nullptr);

    // "Version 2.1 (45)", with "?" for a missing part.
    static QString versionString(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
    // This build's version line.
    static QString versionString();
    // Opens the acknowledgements in the user's text viewer; false when it could not be made available.
    static bool openAcknowledgements();
    // Where the acknowledgements are written for opening.
    static QString acknowledgementsPath();
};

} // namespace orlentis
