// Out-of-line destructors of the recogniser interfaces (see SpeechRecognizer.h).
#include "EditorKit/speech/SpeechRecognizer.h"

namespace orlentis {

SpeechRecognizer::~SpeechRecognizer() = default;
SpeechModels::~SpeechModels() = default;

} // namespace orlentis
