#pragma once

#include "exchange/BackupWriter.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace talvis {
class Clock;
class Prompts;
} // namespace talvis

namespace talvis::exchange {

// What the main window does for the exit backup.
class ExitBackupView {
public:
    virtual ~ExitBackupView() = default;
    // Closes every table of the program (their index files are deleted next).
    virtual void closeTables() = 0;
    // Emphasised text in the first status panel.
    virtual void showStatus(const QString &text) = 0;
    // The window takes no input while the archive is written.
    virtual void disableInput() = 0;
};

// Folders as opened (relative names already resolved).
struct ExitFolders {
    QString dataFolder;        // the tables' folder, whose index files go
    QString backupFolder;      // where the dated archive is written
    QString measurementFolder; // the measurement table's folder; often the data folder
};

// The work done when the main window closes: tables closed, index files of
// the data folder deleted (they are rebuilt at the next start), and the data
// folder packed into a new dated archive in the backup folder. Nothing here
// stops the program from closing: problems are reported and the close goes on.
class ExitBackup {
public:
    enum class Outcome { Archived, NoBackupFolder, ArchiveFailed };

    static QString archivingText() { return QStringLiteral("Архивирую базу..."); }
    static QString noBackupFolderText()
    {
        return QStringLiteral("Ошибка! Невозможно создать архивную папку. "
                              "Освободите место и снимите защиту от записи на архивном диске.");
    }

    ExitBackup(const Clock &clock, Prompts &prompts, ExitBackupView &view, QWidget *owner = nullptr);

    void setCompressionLevel(int level) { writer_.setCompressionLevel(level); }
    // After a new archive, only the newest `keep` stay ("Хранить архивов");
    // 0 keeps all.
    void setKeepArchives(int keep) { keep_ = keep; }

    Outcome run(const ExitFolders &folders);
    // The archive written by the last run(), empty when none was.
    const QString &archivePath() const { return archivePath_; }

    // Deletes every "*.mdx" file of folder (not of its subfolders), whatever
    // its letter case and attributes; files that cannot be deleted stay.
    static void deleteIndexFiles(const QString &folder);

private:
    Prompts &prompts_;
    ExitBackupView &view_;
    QWidget *owner_;
    BackupWriter writer_;
    QString archivePath_;
    int keep_ = 0;
};

} // namespace talvis::exchange
