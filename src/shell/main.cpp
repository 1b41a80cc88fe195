#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "platform/FileModes.h"
#include "platform/ui/Prompts.h"
#include "shell/StartupConfig.h"
#include "shell/ui/Program.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    talvis::filemodes::restrictNewFilesToOwner();
    // The windows are designed in pixels and are not rescaled for the
    // screen's pixel density.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Dates and times read the Russian way on every machine, whatever the
    // system's locale; set before any window or dialog takes its formats.
    talvis::dates::useRussianFormats();
    QApplication app(argc, argv);

    // Standard buttons and dialogs in Russian ("Да", "Нет", "Отмена").
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    const talvis::QSettingsSystemSettings systemSettings;
    talvis::StartupEnvironment environment;
    environment.arguments = QCoreApplication::arguments().mid(1);
    environment.programDir = QCoreApplication::applicationDirPath();
    environment.workingDir = QDir::currentPath();
    environment.systemSettings = &systemSettings;

    talvis::WidgetPrompts prompts;
    talvis::Program program(environment, talvis::systemClock(), prompts);
    if (const std::optional<int> exitCode = program.start())
        return *exitCode;
    return app.exec();
}
