#include "platform/Clock.h"
#include "platform/DateFormat.h"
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
    // The windows are laid out by Qt's layouts, so they follow the screen's
    // scale (Qt 6 scales for high pixel densities unless told otherwise).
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
