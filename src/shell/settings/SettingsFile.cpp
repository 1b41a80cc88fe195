/*
 * Reads and writes a small sectioned text file that carries the institution's name, the caliper
 * port and the number of archives to keep. read() picks one file, walks its lines while
 * remembering the current section, and collects what it recognises in a SavedSettings; unknown
 * sections, keys and lines are passed over. write() sends the lines of fileLines() to
 * settingsPath_, so the labels there and the lower-case keys read() compares with must stay in
 * step.
 */
#include "shell/settings/SettingsFile.h"

#include "platform/Cp1251.h"
#include "platform/Paths.h"
#include "shell/AppPaths.h"

#include <QFileInfo>

namespace talvis {

namespace {

// Lower case, because read() lowers section names and keys before comparing; a capital here would
// never match.
const QString kGeneralSection = QStringLiteral("общие настройки");
const QString kNameOfficeKey = QStringLiteral("наименование учреждения");
const QString kPortsSection = QStringLiteral("порты устройств");
const QString kCaliperOpenKey = QStringLiteral("калипер");
// The "#" is part of the key, so a line that looks commented out still selects the port, only
// without opening it.
const QString kCaliperClosedKey = QStringLiteral("#калипер");
const QString kKeepBackupsKey = QStringLiteral("хранить архивов");

// Only the space character counts: a tab belongs to the text.
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// The size test also keeps front() and back() off an empty line. Nothing is trimmed, so a space
// after "]" stops a line from being a header.
bool isSectionHeader(const QString &line) { return line.size() >= 2 && line.front() == u'[' && line.back() == u']'; }

qsizetype indexIgnoringCase(const QStringList &names, const QString &name)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

SettingsFile::SettingsFile(QString settingsPath, QString deliveryPath)
    : settingsPath_(std::move(settingsPath)), deliveryPath_(std::move(deliveryPath))
{
}

SettingsFile SettingsFile::fromAppPaths(const AppPaths &paths)
{
    return SettingsFile(paths::resolve(paths.workingDir, paths.settingsFileName),
                        paths::resolve(paths.workingDir, paths.deliverySettingsFileName));
}

QString SettingsFile::missingPortMessage(const QString &port)
{
    return QStringLiteral("Сохраненный ранее компорт  ") + port + QStringLiteral(" калипера не найден (не открыт)");
}

QString SettingsFile::writeFailedMessage() { return QStringLiteral("Сбой при сохранении файла настроек!"); }

QStringList SettingsFile::fileLines(const QString &nameOffice, const QString &caliperPort, bool caliperOpen,
                                    int keepBackups)
{
    QStringList general = {
        QStringLiteral("[Общие настройки]"),
        QStringLiteral("Наименование учреждения = ") + nameOffice,
    };
    // Without this line read() leaves keepBackups empty rather than 0.
    if (keepBackups > 0)
        general.append(QStringLiteral("Хранить архивов = %1").arg(keepBackups));
    return general
           + QStringList{
               QString(),
               QStringLiteral("[Порты устройств]"),
               (caliperOpen ? QStringLiteral("Калипер = ") : QStringLiteral("#Калипер = ")) + caliperPort,
           };
}

SavedSettings SettingsFile::read(const QStringList &portNames) const
{
    SavedSettings saved;
    // The first file that exists is used alone; the two are not merged, even when a setting is
    // absent from the first.
    if (QFileInfo::exists(settingsPath_))
        saved.source = settingsPath_;
    else if (QFileInfo::exists(deliveryPath_))
        saved.source = deliveryPath_;
    else
        return saved;

    const Result<QStringList> lines = cp1251::readLines(saved.source);
    if (!lines) {
        saved.error = lines.message();
        return saved;
    }

    QString section;
    for (const QString &line : lines.value()) {
        if (trimSpaces(line).isEmpty())
            continue;
        if (isSectionHeader(line)) {
            section = cp1251::lower(QStringView(line).mid(1, line.size() - 2));
            continue;
        }
        // Only the first "=" splits the line: "Наименование учреждения = Школа = 5" gives the
        // value "Школа = 5".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = cp1251::lower(trimSpaces(line.left(eq)));
        const QString value = trimSpaces(line.mid(eq + 1));

        if (section == kGeneralSection && key == kNameOfficeKey) {
            saved.nameOffice = value;
        } else if (section == kGeneralSection && key == kKeepBackupsKey) {
            // Anything but a whole number from 0 up keeps all archives.
            bool ok = false;
            const int keep = value.toInt(&ok);
            // "10" keeps 10; "-3" and "ten" both give 0.
            saved.keepBackups = ok && keep > 0 ? keep : 0;
        } else if (section == kPortsSection && (key == kCaliperOpenKey || key == kCaliperClosedKey)) {
            const qsizetype found = indexIgnoringCase(portNames, value);
            if (found < 0) {
                if (!portNames.isEmpty())
                    saved.messages.append(missingPortMessage(value));
                // A port matched by an earlier line stays in force.
                continue;
            }
            // The last matching line wins: "Калипер = COM3" followed by "#Калипер = COM5" gives
            // COM5, still to be opened.
            saved.caliperPort = portNames.at(found);
            // A port once opened stays open when a later line only renames it.
            if (key == kCaliperOpenKey)
                saved.openCaliperPort = true;
        }
    }
    return saved;
}

Status SettingsFile::write(const QString &nameOffice, const QString &caliperPort, bool caliperOpen,
                           int keepBackups) const
{
    const Status written =
        cp1251::writeLines(settingsPath_, fileLines(nameOffice, caliperPort, caliperOpen, keepBackups));
    // The cause of the failure is replaced by the fixed text meant for the error box.
    if (!written)
        return Status::failure(writeFailedMessage());
    return Status::success();
}

} // namespace talvis
