// gtest main for modules with widgets: a QApplication (offscreen in the test run).
#include "testsupport/TestSupport.h"
#include "OrlentisCore/NumberText.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    orlentis::testing::prepareIsolatedEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    return RUN_ALL_TESTS();
}
