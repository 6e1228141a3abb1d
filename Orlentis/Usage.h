// The program's command-line usage: `orlentis --help` (or -h) prints it and
// ends, without a display, as command-line programs do.
#pragma once

#include <QString>

namespace orlentis::Usage {

// Whether the command line asks for the usage: --help or -h anywhere in it.
bool isAsked(int argc, char** argv);

// The usage, as the README's Usage section gives it.
QString text();

} // namespace orlentis::Usage
