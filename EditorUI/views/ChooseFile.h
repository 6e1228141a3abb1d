// The editor's open panel for one file of the given types (an image for the
// background, a sound for the music row and the audio panel). Modal: the
// main thread waits until the panel closes.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace orlentis {

// The chosen file's absolute path, or none when the panel was cancelled.
std::optional<QString> chooseFile(const QList<UniformType>& types, const QString& message, QWidget* parent = nullptr);

// Views take the chooser as a value so that tests can answer in its place.
using FileChooser = std::function<std::optional<QString>(const QList<UniformType>& types, const QString& message)>;

} // namespace orlentis
