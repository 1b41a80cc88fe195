#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "platform/DateFormat.h"

// Every test program runs with a real QApplication on the offscreen platform,
// so widget tests and plain logic tests share one entry point.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does at start. A child run that checks the program sets
    // this itself (reports/ReportLocaleTest.cpp) leaves it to the code under test.
    if (qEnvironmentVariableIsEmpty("TALVIS_TEST_SYSTEM_LOCALE"))
        talvis::dates::useRussianFormats();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
