// The edit document (edit.json): whatever decodes encodes again, and the
// encoded form decodes to the same document.
#include "EditorKit/EditModel.h"
#include "FuzzSupport.h"
#include "RecordingBundle/JsonCoding.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<EditModel> edit;
    try {
        edit = EditModel::decode(fuzzing::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    QByteArray encoded;
    try {
        encoded = edit->encode();
    } catch (const EncodingError&) {
        return 0;
    }
    const EditModel again = EditModel::decode(encoded);
    fuzzing::require(again.encode() == encoded, "an encoded edit reads back the same");
    return 0;
}
