#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// Every test program runs with a real QApplication on the offscreen platform,
// so widget tests and plain logic tests share one entry point.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
