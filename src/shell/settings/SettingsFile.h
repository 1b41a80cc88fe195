#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Status.h"

namespace talvis {

struct AppPaths;

// What the settings file asks the program to restore at start.
struct SavedSettings {
    // The file the values came from; empty when neither file exists.
    QString source;
    // A read failure of an existing file, for an error box; nothing is restored then.
    QString error;
    std::optional<QString> nameOffice;
    // The caliper port, spelt as in the list of ports it was matched against.
    std::optional<QString> caliperPort;
    // The port was saved open ("Калипер"), not only selected ("#Калипер").
    bool openCaliperPort = false;
    // How many archives the backup folder keeps ("Хранить архивов"); 0 keeps all.
    std::optional<int> keepBackups;
    // Notices for saved ports the machine lacks, one per such line, in file order.
    QStringList messages;
};

// The two settings that outlive a run, in a sectioned Windows-1251 text file:
// the institution's name and the caliper port with whether it was open.
// "Postavka.ini", shipped with the program, stands in for the settings file
// until the user first saves; it is never written.
class SettingsFile {
public:
    SettingsFile(QString settingsPath, QString deliveryPath);
    // The two files as the start-up values name them, against the working folder.
    static SettingsFile fromAppPaths(const AppPaths &paths);

    const QString &settingsPath() const { return settingsPath_; }
    const QString &deliveryPath() const { return deliveryPath_; }

    // portNames: the caliper port list; a saved port not in it (compared
    // without regard to case) is reported unless the list is empty.
    SavedSettings read(const QStringList &portNames) const;
    // Replaces the settings file; the failure carries the message for the error box.
    // keepBackups above 0 adds the line "Хранить архивов = N" to the general
    // section; 0 (keep all) writes the file without it.
    Status write(const QString &nameOffice, const QString &caliperPort, bool caliperOpen, int keepBackups = 0) const;

    static QStringList fileLines(const QString &nameOffice, const QString &caliperPort, bool caliperOpen,
                                 int keepBackups = 0);
    static QString missingPortMessage(const QString &port);
    static QString writeFailedMessage();

private:
    QString settingsPath_;
    QString deliveryPath_;
};

} // namespace talvis
