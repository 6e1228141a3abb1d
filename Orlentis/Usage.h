// The program's command-line usage: `orlentis --help` (or -h) prints it and
// ends, without a display, as command-line programs do.
#pragma once

#include <QString>

namespace orlentis::Usage {

// The usage, as the README's Usage section gives it.
QString text();

} // namespace orlentis::Usage
