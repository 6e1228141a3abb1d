// A second process in the middle of a write, for the tests of leftover
// partial files: writes part of the file named by its argument through the
// output policy, prints the temporary path and then waits, mid-write, until
// its standard input closes or it is killed.
#include "OrlentisCore/OutputPolicy.h"

#include <QFile>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    orlentis::OutputPolicy::write(QString::fromLocal8Bit(argv[1]), [](const QString& temporary) {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QByteArray(64 << 10, 'v'));
        file.flush();
        std::puts(QFile::encodeName(temporary).constData());
        std::fflush(stdout);
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    });
    return 0;
}
