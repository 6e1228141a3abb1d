// The installed editor opener (see EditorHandoff.h).
#include "RecordingLibrary/EditorHandoff.h"

namespace orlentis::EditorHandoff {
namespace {

Opener& installedOpener()
{
    static Opener opener;
    return opener;
}

} // namespace

void open(const QString& bundle)
{
    if (const Opener& opener = installedOpener())
        opener(bundle);
}

void setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

} // namespace orlentis::EditorHandoff
