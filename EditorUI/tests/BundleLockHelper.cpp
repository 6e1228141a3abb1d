// A second Orlentis process's editor on a bundle, for the lock tests: takes
// the editor's hold on the bundle named by its argument and prints "held",
// keeping the hold until its standard input closes, or prints "open
// elsewhere" and ends with status 3 when another process holds the bundle.
#include "BundleLock.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    if (argc < 2)
        return 2;
    const std::shared_ptr<orlentis::BundleLock> hold = orlentis::BundleLock::take(QString::fromLocal8Bit(argv[1]));
    if (!hold) {
        std::puts("open elsewhere");
        return 3;
    }
    std::puts("held");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
