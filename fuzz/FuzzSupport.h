// Shared by the fuzz targets: the input as Qt bytes without a copy, and a
// check that stops the run when an invariant breaks.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orlentis::fuzzing {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Aborts (a finding for libFuzzer) when `condition` does not hold.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace orlentis::fuzzing
