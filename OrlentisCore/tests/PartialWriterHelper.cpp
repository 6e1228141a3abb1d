// A second process in the middle of a write, for the tests of leftover
// partial files: writes part of the file named by its argument through the
// output policy, prints the temporary path and then waits, mid-write, until
// its standard input closes or it is killed. With "--scratch NAME" the file
// is NAME in a scratch folder of its own, where a finished file
// "finished.mp4" was written first, as an estimate writes its sample.
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisCore/ScratchFolder.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QString target = QString::fromLocal8Bit(argv[1]);
    std::unique_ptr<orlentis::ScratchFolder> scratch;
    if (std::strcmp(argv[1], "--scratch") == 0) {
        if (argc < 3)
            return 2;
        scratch = std::make_unique<orlentis::ScratchFolder>(QStringLiteral("estimate"));
        if (!scratch->isValid())
            return 1;
        orlentis::OutputPolicy::write(scratch->filePath(QStringLiteral("finished.mp4")), [](const QString& temporary) {
            QFile file(temporary);
            if (file.open(QIODevice::WriteOnly))
                file.write("finished");
        });
        target = scratch->filePath(QString::fromLocal8Bit(argv[2]));
    }
    orlentis::OutputPolicy::write(target, [](const QString& temporary) {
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
