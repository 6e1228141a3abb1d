// The transcriber's permission check as this system answers it: the
// permission centre's speech-recognition status, asked afresh on every call
// (installing the model grants it without a restart).
#pragma once

#include "EditorKit/speech/Transcriber.h"

namespace orlentis {

Transcriber::PermissionCheck systemSpeechPermission();

} // namespace orlentis
