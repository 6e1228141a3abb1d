// The sections of the editor's inspector column, in the order it lists them.
// The editor model remembers which one is shown, so that selecting a zoom on
// the timeline can bring up its panel.
#pragma once

#include <QList>
#include <QString>

namespace orlentis::EditorInspector {

// `export_` is the export panel (`export` is a C++ keyword).
enum class Section { background,
    zoom,
    camera,
    audio,
    transcript,
    pointer,
    export_ };

// All seven, in order.
inline QList<Section> allSections()
{
    return {Section::background, Section::zoom, Section::camera, Section::audio, Section::transcript,
        Section::pointer, Section::export_};
}

} // namespace orlentis::EditorInspector
