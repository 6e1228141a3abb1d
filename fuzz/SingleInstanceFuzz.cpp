// The message a second launch sends to the running instance: anything read
// off the socket is either refused or a command line that encodes back to a
// message with the same meaning.
#include "FuzzSupport.h"
#include "Orlentis/SingleInstance.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList arguments;
    QString folder;
    if (!SingleInstance::decode(fuzzing::bytes(data, size), &arguments, &folder))
        return 0;
    QStringList argumentsAgain;
    QString folderAgain;
    fuzzing::require(SingleInstance::decode(SingleInstance::encode(arguments, folder), &argumentsAgain, &folderAgain),
        "an encoded launch decodes");
    fuzzing::require(argumentsAgain == arguments && folderAgain == folder, "a launch reads back the same");
    return 0;
}
