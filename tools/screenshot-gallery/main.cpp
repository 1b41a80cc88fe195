// Writes a PNG of every window and page of the program, with sample data,
// into the folder given: talvis-screenshots DIR. Run it through
// tools/screenshots, which builds it and picks the offscreen platform.
#include "support/WindowGallery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    // A 1280 x 1024 screen, the size the windows are looked at on, unless
    // the caller chose a platform.
    QTemporaryDir configDir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && configDir.isValid()) {
        QFile config(configDir.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Russian dates whatever the machine's locale, as the program shows them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: talvis-screenshots DIR\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    int written = 0;
    bool failed = false;
    talvis::test::showEveryWindow([&](const QString &name, QWidget &window) {
        const QString file = out.filePath(name + QStringLiteral(".png"));
        if (window.grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
            ++written;
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            failed = true;
        }
    });
    return failed || written == 0 ? 1 : 0;
}
