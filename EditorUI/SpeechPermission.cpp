// Speech recognition's permission for the editor's transcription (see SpeechPermission.h).
#include "SpeechPermission.h"

#include "OrlentisPlatform/PermissionCenter.h"

namespace orlentis {

Transcriber::PermissionCheck systemSpeechPermission()
{
    return [] { return PermissionCenter::status(Permission::speechRecognition) == PermissionStatus::granted; };
}

} // namespace orlentis
