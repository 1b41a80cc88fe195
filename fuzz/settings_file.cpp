// The settings file: a sectioned Windows-1251 text file the user or an
// installer may have edited by hand. It is read at every start.
#include "FuzzSupport.h"

#include "shell/settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis::fuzz;
    quietQt();
    const QString path = scratchPath(QStringLiteral("settings.ini"));
    writeScratch(path, QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const talvis::SettingsFile file(path, scratchPath(QStringLiteral("absent.ini")));
    for (const QStringList &ports :
         {QStringList{}, QStringList{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")}})
        (void)file.read(ports);
    return 0;
}
