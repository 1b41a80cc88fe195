/*
 * Builds a complete program on a temporary folder for tests. The constructor writes the system
 * settings file, describes the surroundings in a StartupEnvironment and starts the program; tick()
 * then stands in for the stopped timer.
 */
#include "support/AppHarness.h"

#include "platform/Cp1251.h"
#include "shell/StartupConfig.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace talvis::test {

AppHarness::AppHarness() : AppHarness(Options{}) {}

AppHarness::AppHarness(Options options)
{
    if (!dir_.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return;
    }
    QDir(dir_.path()).mkpath(QStringLiteral("etc/ORNE"));
    QDir(dir_.path()).mkpath(QStringLiteral("lock"));
    QFile ini(systemSettingsFile());
    if (!ini.open(QIODevice::WriteOnly) || ini.write(options.systemSettings.join(u'\n').toUtf8() + '\n') < 0)
        ADD_FAILURE() << "cannot write " << ini.fileName().toStdString();
    // Closed before the settings object is made, so the buffered lines are on disk when it reads
    // them.
    ini.close();
    settings_ = std::make_unique<QSettingsSystemSettings>(systemSettingsFile());

    StartupEnvironment env;
    env.arguments = options.arguments;
    env.programDir = dir_.path();
    env.workingDir = dir_.path();
    env.systemSettings = settings_.get();
    env.systemLockDir = QDir(dir_.path()).filePath(QStringLiteral("lock"));
    env.afterAssembly = options.afterAssembly;
    env.shippedDirs = options.shippedDirs;
    env.userSettingsFile = options.userSettingsFile.isEmpty()
                               ? QDir(dir_.path()).filePath(QStringLiteral("user/Talvis.ini"))
                               : options.userSettingsFile;
    program_ = std::make_unique<Program>(env, clock, prompts);
    // An empty result means the program is running; a value is the exit code of a start that ended
    // early.
    exitCode_ = program_->start(options.show);
    if (started())
        window().statTimer->stop();
}

// The program goes first, while the settings, clock, prompts and folder it was given still exist.
AppHarness::~AppHarness() { program_.reset(); }

QString AppHarness::systemSettingsFile() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("etc/ORNE/Caliper.conf"));
}

void AppHarness::tick(int n)
{
    for (int i = 0; i < n; ++i) {
        clock.advance(MainWindowState::kTimerIntervalMs);
        state().onTick();
    }
}

} // namespace talvis::test
