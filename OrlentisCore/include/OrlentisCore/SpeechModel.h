// Where the on-device speech model lives and whether it is all there. The
// recogniser loads it and the permission probe grants speech recognition by
// it, so both read the same files.
#pragma once

#include <QString>

namespace orlentis::SpeechModel {

// Debian's US English model for pocketsphinx (pocketsphinx-en-us).
QString defaultDirectory();

// Whether `directory` holds the acoustic model ("en-us/"), the language model
// and the pronunciation dictionary.
bool isInstalled(const QString& directory);

} // namespace orlentis::SpeechModel
