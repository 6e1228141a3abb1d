// gtest main for modules without widgets: a QCoreApplication event loop.
#include "testsupport/TestSupport.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    orlentis::testing::prepareIsolatedEnvironment();
    QCoreApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    return RUN_ALL_TESTS();
}
