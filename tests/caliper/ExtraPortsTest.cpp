/*
 * Checks how extra caliper ports are read from a system settings file and where they land in the
 * list of port names. The first test writes a real file per table row and reads it back through
 * QSettingsSystemSettings; the second appends a fixed list to the ports QSerialPortInfo reports on
 * the machine running the test.
 */
#include "caliper/ExtraPorts.h"
#include "platform/SystemSettings.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvis {
namespace {

TEST(ExtraPorts, ReadsTheSystemSettingsValue)
{
    struct Case {
        const char *name;
        const char *fileText; // the system settings file as an administrator writes it
        QStringList expected;
    };
    // Parts are split at semicolons, trimmed, dropped when empty and listed once. QSettings takes
    // an unquoted comma for a list separator, yet /tmp/a,b must come out whole. The last row's
    // file lacks the key.
    const Case cases[] = {
        {"two paths",
         "ExtraPorts=/tmp/caliper-port;/dev/rfcomm0\n",
         {QStringLiteral("/tmp/caliper-port"), QStringLiteral("/dev/rfcomm0")}},
        {"quoted, with spaces and empty parts",
         "ExtraPorts=\" /dev/pts/7 ;; /dev/rfcomm1 ;\"\n",
         {QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/rfcomm1")}},
        {"a comma inside a path",
         "ExtraPorts=/tmp/a,b;/tmp/c\n",
         {QStringLiteral("/tmp/a,b"), QStringLiteral("/tmp/c")}},
        {"repeated path listed once", "ExtraPorts=/tmp/x;/tmp/x\n", {QStringLiteral("/tmp/x")}},
        {"no value", "DataDir=Data\\\\\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Caliper.conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\n") + c.fileText);
        // Closing flushes the text to disk before the settings object opens the same path.
        file.close();
        const QSettingsSystemSettings settings(path);
        EXPECT_EQ(readExtraPorts(settings), c.expected);
    }
}

TEST(ExtraPorts, FollowTheMachinesOwnPorts)
{
    QStringList system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system.append(info.portName());
    const QStringList extra{QStringLiteral("/tmp/caliper-port"), QStringLiteral("/dev/rfcomm0")};
    const QStringList names = caliperPortNames(extra);
    // On a machine without serial ports system is empty, and extra must then start at index 0.
    EXPECT_EQ(names.mid(0, system.size()), system);
    EXPECT_EQ(names.mid(system.size()), extra);
}

} // namespace
} // namespace talvis
