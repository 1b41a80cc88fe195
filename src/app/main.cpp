#include "Version.h"
#include "app/Program.h"
#include "app/StartReport.h"
#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "platform/FileModes.h"
#include "platform/ui/WidgetPrompts.h"
#include "shell/StartupConfig.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kHelp[] = "Использование: talvis [/debug]\n"
                     "Тальвис — учёт учеников и замеров калипером в медицинском кабинете школы.\n"
                     "  /debug      режим отладки (предупреждение и заголовок в Caliper.log)\n"
                     "  --version   показать версию и выйти\n"
                     "  --help      показать эту справку и выйти\n"
                     "Данные хранятся в $XDG_DATA_HOME/talvis (по умолчанию ~/.local/share/talvis).\n";

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM (a logout, `kill`, a service manager) and SIGINT close the main
// window as the user's close would, so the exit work (index cleanup and the
// backup) runs and the lock is released. The handler only wakes the event loop.
void closeOnStopSignals(QApplication &app, talvis::Program &program)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&program] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // An open message box or dialog would hold the close; it is answered as cancelled.
        while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        if (talvis::MainWindow *window = program.mainWindow())
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        else
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    talvis::filemodes::restrictNewFilesToOwner();
    // Answered before any window system is needed.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("talvis %s\n", TALVIS_VERSION_STRING);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }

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

    talvis::WidgetPrompts prompts;
    // Program folder and working folder are the user's own folder of the
    // program, whether it runs from the build tree or is installed.
    const auto folders = talvis::startup::userStartFolders(QCoreApplication::applicationDirPath());
    if (!folders) {
        std::fprintf(stderr, "talvis: %s\n", folders.message().toUtf8().constData());
        prompts.error(nullptr, folders.message());
        return 1;
    }

    const talvis::QSettingsSystemSettings systemSettings;
    talvis::StartupEnvironment environment;
    environment.arguments = QCoreApplication::arguments().mid(1);
    environment.programDir = folders->programDir;
    environment.workingDir = folders->workingDir;
    environment.shippedDirs = folders->shippedDirs;
    environment.systemSettings = &systemSettings;

    talvis::Program program(environment, talvis::systemClock(), prompts);
    closeOnStopSignals(app, program);
    if (const std::optional<int> exitCode = program.start())
        return *exitCode;
    // For the speed measurements only (see StartReport.h).
    if (const QString report = talvis::startreport::fileFromEnvironment(); !report.isEmpty() && program.mainWindow())
        talvis::startreport::arm(*program.mainWindow(), report);
    return app.exec();
}
