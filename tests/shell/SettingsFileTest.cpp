/*
 * Checks how the caliper program's settings are saved to and read from a Windows-1251 text file,
 * with Postavka.ini as the fallback when the settings file does not exist. A table of cases puts
 * one, both or neither of the files on disk, reads them through SettingsFile and compares the
 * returned values, messages and source. Separate tests cover the wording of the missing port
 * message, saving next to a delivery file, failed saves and a settings path that cannot be read.
 * Each test works in its own temporary folder, which the fixture provides.
 */
#include "shell/settings/SettingsFile.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace talvis {
namespace {

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held before. The byte count is compared too, so a short write is noticed
// here and not as a puzzling read result later.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The order of the members matters: they are initialised as declared, the two paths are built from
// dir, and file is built from both paths. Neither file exists when a test begins.
class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("caliper.ini"));
    QString deliveryPath = dir.filePath(QStringLiteral("Postavka.ini"));
    SettingsFile file{settingsPath, deliveryPath};
};

// How a row's settings file comes to be: saved by the program, or given as text.
struct Saved {
    const char *nameOffice;
    const char *port;
    bool open;
    const char *expectedText; // the file as it must lie on disk (before Windows-1251)
};

// One row of the table: what lies on disk, which ports the machine is said to have, and what
// read() must return. A row fills either saved or settings, because the loop writes settings last
// and would overwrite the saved file.
struct FileCase {
    const char *name;
    std::optional<Saved> saved;
    const char *settings; // nullptr: no settings file (unless saved)
    const char *delivery; // nullptr: no "Postavka.ini"
    QStringList ports;
    // nullopt means that no usable line was found, which is different from a line with an empty
    // value.
    std::optional<QString> nameOffice;
    std::optional<QString> port;
    // True once a usable port line without a leading # was read. A # line still supplies the
    // port's name but does not ask for it to be opened.
    bool open;
    QStringList messages;
    // Selects the path expected in SavedSettings::source.
    bool fromDelivery;
};

TEST_F(SettingsFileTest, ReadsFiles)
{
    // The row about letter case stores TTYusb0 and expects ttyUSB0, so a port is matched
    // regardless of case and returned as this list spells it.
    const QStringList ports{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    // Builds the expected text with the class's own function; its exact wording is checked by a
    // separate test below.
    const auto missing = [](const char *port) { return SettingsFile::missingPortMessage(QString::fromUtf8(port)); };
    // Two rows show how port lines add up. In "later lines win", ttyS0 sets the open flag and the
    // following #ttyUSB0 changes only the name, so the result is ttyUSB0 with open still true. In
    // "missing port", the lines name ttyS9, COM6, ttyS0 and ttyS9: each absent port gives a
    // message, the repeated one twice, and the last ttyS9 does not displace ttyS0. With an empty
    // port list the same kind of lines give neither a message nor a port.
    const FileCase cases[] = {
        {"saved with the port open",
         Saved{
             "Школа №5", "ttyUSB0", true,
             "[Общие настройки]\r\nНаименование учреждения = Школа №5\r\n\r\n[Порты устройств]\r\nКалипер = ttyUSB0\r\n"},
         nullptr,
         nullptr,
         ports,
         QStringLiteral("Школа №5"),
         QStringLiteral("ttyUSB0"),
         true,
         {},
         false},
        {"saved with the port closed",
         Saved{
             "Гимназия", "ttyS0", false,
             "[Общие настройки]\r\nНаименование учреждения = Гимназия\r\n\r\n[Порты устройств]\r\n#Калипер = ttyS0\r\n"},
         nullptr,
         nullptr,
         ports,
         QStringLiteral("Гимназия"),
         QStringLiteral("ttyS0"),
         false,
         {},
         false},
        {"any letter case of sections, keys and port",
         std::nullopt,
         "[оБЩИЕ НАСТРОЙКИ]\r\nнАИМЕНОВАНИЕ УчреждениЯ=Лицей\r\n[ПОРТЫ устройств]\r\n#КАЛИПЕР=TTYusb0\r\n",
         nullptr,
         ports,
         QStringLiteral("Лицей"),
         QStringLiteral("ttyUSB0"),
         false,
         {},
         false},
        {"spaces around the equals sign dropped, later ones kept",
         std::nullopt,
         "[Общие настройки]\r\n   Наименование учреждения   =   Школа №5 = филиал   \r\n",
         nullptr,
         ports,
         QStringLiteral("Школа №5 = филиал"),
         std::nullopt,
         false,
         {},
         false},
        {"tabs are not trimmed; LF line ends",
         std::nullopt,
         "[Общие настройки]\nНаименование учреждения =\tШкола\t\n[Порты устройств]\n\tКалипер = ttyS0\n",
         nullptr,
         ports,
         QStringLiteral("\tШкола\t"),
         std::nullopt,
         false,
         {},
         false},
        {"space before the bracket: no header, lines stay in the section before",
         std::nullopt,
         "[Общие настройки]\r\n [Порты устройств]\r\nКалипер = ttyS0\r\nНаименование учреждения = Всё ещё общие\r\n",
         nullptr,
         ports,
         QStringLiteral("Всё ещё общие"),
         std::nullopt,
         false,
         {},
         false},
        {"space after the bracket: no header",
         std::nullopt,
         "[Порты устройств]\r\n[Общие настройки] \r\nКалипер = ttyS0\r\nНаименование учреждения = Нет\r\n",
         nullptr,
         ports,
         std::nullopt,
         QStringLiteral("ttyS0"),
         true,
         {},
         false},
        {"section name is not trimmed",
         std::nullopt,
         "[ Порты устройств ]\r\nКалипер = ttyS0\r\n",
         nullptr,
         ports,
         std::nullopt,
         std::nullopt,
         false,
         {},
         false},
        {"lines before any header, other sections and lines without '=' ignored; CR line ends",
         std::nullopt,
         "Наименование учреждения = Ничья\r[Другое]\rНаименование учреждения = Чужое\r"
         "[Общие настройки]\rНаименование учреждения\r   \r",
         nullptr,
         ports,
         std::nullopt,
         std::nullopt,
         false,
         {},
         false},
        {"later lines win; a port opened once stays open when renamed",
         std::nullopt,
         "[Порты устройств]\r\nКалипер = ttyS0\r\n#Калипер = ttyUSB0\r\n"
         "[Общие настройки]\r\nНаименование учреждения = Первое\r\nНаименование учреждения = Второе\r\n",
         nullptr,
         ports,
         QStringLiteral("Второе"),
         QStringLiteral("ttyUSB0"),
         true,
         {},
         false},
        {"Postavka.ini used when the settings file is missing",
         std::nullopt,
         nullptr,
         "[Общие настройки]\r\nНаименование учреждения = Из поставки\r\n[Порты устройств]\r\nКалипер = ttyS0\r\n",
         ports,
         QStringLiteral("Из поставки"),
         QStringLiteral("ttyS0"),
         true,
         {},
         true},
        {"settings file present: Postavka.ini not read",
         std::nullopt,
         "[Общие настройки]\r\nНаименование учреждения = Своё\r\n",
         "[Общие настройки]\r\nНаименование учреждения = Из поставки\r\n[Порты устройств]\r\nКалипер = ttyS0\r\n",
         ports,
         QStringLiteral("Своё"),
         std::nullopt,
         false,
         {},
         false},
        {"neither file", std::nullopt, nullptr, nullptr, ports, std::nullopt, std::nullopt, false, {}, false},
        {"missing port: one message per such line, selection kept",
         std::nullopt,
         "[Порты устройств]\r\nКалипер = ttyS9\r\n#Калипер = COM6\r\nКалипер = ttyS0\r\nКалипер = ttyS9\r\n",
         nullptr,
         ports,
         std::nullopt,
         QStringLiteral("ttyS0"),
         true,
         {missing("ttyS9"), missing("COM6"), missing("ttyS9")},
         false},
        {"no port on the machine: no message",
         std::nullopt,
         "[Порты устройств]\r\nКалипер = ttyS9\r\n#Калипер = COM6\r\n",
         nullptr,
         {},
         std::nullopt,
         std::nullopt,
         false,
         {},
         false},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder. A settings file left from the row before would keep
        // Postavka.ini from being read in the next.
        QFile::remove(settingsPath);
        QFile::remove(deliveryPath);
        // Saved rows make a round trip: the file written here is checked on disk and then read
        // back below like the others.
        if (c.saved) {
            ASSERT_TRUE(
                file.write(QString::fromUtf8(c.saved->nameOffice), QString::fromUtf8(c.saved->port), c.saved->open)
                    .ok());
            // Compared as bytes, because reading the file back would not reveal wrong line ends,
            // spacing or encoding.
            EXPECT_EQ(readBytes(settingsPath), cp1251::encode(QString::fromUtf8(c.saved->expectedText)));
        }
        if (c.settings)
            writeBytes(settingsPath, cp1251::encode(QString::fromUtf8(c.settings)));
        if (c.delivery)
            writeBytes(deliveryPath, cp1251::encode(QString::fromUtf8(c.delivery)));

        const SavedSettings saved = file.read(c.ports);
        // Holds for the row with neither file as well: missing files are a normal start and not an
        // error.
        EXPECT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
        EXPECT_EQ(saved.nameOffice, c.nameOffice);
        EXPECT_EQ(saved.caliperPort, c.port);
        EXPECT_EQ(saved.openCaliperPort, c.open);
        EXPECT_EQ(saved.messages, c.messages);
        // Source names the file actually used. In the row where both exist it is the settings
        // file, and with neither it is empty.
        const QString expectedSource = c.fromDelivery            ? deliveryPath
                                       : (c.saved || c.settings) ? settingsPath
                                                                 : QString();
        EXPECT_EQ(saved.source, expectedSource);
    }
}

// The table above takes its expected messages from missingPortMessage itself and so would not
// notice a changed text; this literal does.
TEST_F(SettingsFileTest, MissingPortMessageHasTwoSpacesBeforeTheName)
{
    EXPECT_EQ(SettingsFile::missingPortMessage(QStringLiteral("ttyS9")),
              QStringLiteral("Сохраненный ранее компорт  ttyS9 калипера не найден (не открыт)"));
}

// Saving always goes to the settings path, even if the current values came from the delivery file.
// From then on the new file wins, as the second read shows.
TEST_F(SettingsFileTest, SavingCreatesTheSettingsFileAndNeverTouchesPostavka)
{
    const QByteArray delivery = cp1251::encode(u"[Общие настройки]\r\nНаименование учреждения = Из поставки\r\n");
    writeBytes(deliveryPath, delivery);
    // Nothing has been saved yet, so this value can only come from the fallback. The port list is
    // empty because only the name matters here.
    EXPECT_EQ(file.read({}).nameOffice, QStringLiteral("Из поставки"));

    ASSERT_TRUE(file.write(QStringLiteral("Своё"), QStringLiteral("ttyS0"), false).ok());
    EXPECT_EQ(readBytes(deliveryPath), delivery);
    const SavedSettings next = file.read({});
    EXPECT_EQ(next.source, settingsPath);
    EXPECT_EQ(next.nameOffice, QStringLiteral("Своё"));
}

// Both kinds of failure must return the same user message. The blocked targets are given to
// temporary SettingsFile objects, while the good file written first serves as the witness.
TEST_F(SettingsFileTest, FailedSaveReportsAndKeepsTheOldFile)
{
    ASSERT_TRUE(file.write(QStringLiteral("Старое"), QStringLiteral("ttyS0"), true).ok());
    const QByteArray before = readBytes(settingsPath);

    // A folder in the way of the file: fails even for root.
    const QString blocked = dir.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("blocked.ini")));
    const Status failed = SettingsFile(blocked, deliveryPath).write(QStringLiteral("Новое"), QString(), false);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), QStringLiteral("Сбой при сохранении файла настроек!"));

    // A file standing where the folder should be.
    const Status noFolder = SettingsFile(settingsPath + QStringLiteral("/caliper.ini"), deliveryPath)
                                .write(QStringLiteral("Новое"), QString(), false);
    // This save treated the existing settings file as a folder. The byte comparison after it shows
    // that the file was neither removed nor changed to make room for one.
    EXPECT_EQ(noFolder.message(), QStringLiteral("Сбой при сохранении файла настроек!"));
    EXPECT_EQ(readBytes(settingsPath), before);
}

// A folder bearing the settings file's name exists but cannot be read as a file. Unlike a missing
// file, this must give an error that contains the path, and no office name.
TEST_F(SettingsFileTest, UnreadableFileIsReportedNotGuessed)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("caliper.ini")));
    const SavedSettings saved = file.read({QStringLiteral("ttyS0")});
    EXPECT_FALSE(saved.error.isEmpty());
    EXPECT_TRUE(saved.error.contains(settingsPath)) << saved.error.toStdString();
    EXPECT_FALSE(saved.nameOffice.has_value());
}

} // namespace
} // namespace talvis
