// A second process that moves the item named by its argument to the Trash
// and, once its copy is half done, says "half" and waits there until it is
// killed: a move that a test interrupts at a known point with a real
// SIGKILL.
#include "OrlentisCore/Trash.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    orlentis::Trash::Progress progress;
    progress.report = [](double fraction) {
        if (fraction < 0.5)
            return;
        std::puts("half");
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    try {
        orlentis::Trash::moveToTrash(QFile::decodeName(argv[1]), progress);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
