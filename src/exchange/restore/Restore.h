#pragma once

#include "platform/Clock.h"
#include "platform/Status.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace talvis::exchange {

// One archive as a person chooses it: when it was made, how big it is and
// what it holds, read from its own tables.
struct ArchiveInfo {
    QString path;
    QString fileName;
    QDateTime moment; // from the name; invalid for a file named otherwise
    qint64 size = 0;
    int patients = -1; // live records; -1 when the archive cannot be read
    int measurements = -1;
    QString problem; // why the archive cannot be restored; empty when it can
};

// "1 523 пациента", "21 замер": a count with its noun in the Russian form
// the number asks for, digits grouped by thousands.
QString countText(int n, const QString &one, const QString &few, const QString &many);
QString patientsText(int n);
QString measurementsText(int n);
// "Восстановить данные от 12.03.2026 14:05 (1 523 пациента, 4 210 замеров)?
// Текущие данные будут сохранены в архив."
QString confirmationText(const ArchiveInfo &info);

// The moment written into an archive name ("2026-03-12_14-05-09.zip"),
// invalid for any other name.
QDateTime momentFromArchiveName(const QString &fileName);

// Tests an archive without touching any data: every entry is read whole
// (its CRC checked), entry names must stay inside the folder they unpack
// to, and the register and measurement tables must open with the table
// layer from a temporary folder. A failure carries the reason.
Result<ArchiveInfo> checkArchive(const QString &path);

// The archives of the backup folder, newest first, each checked as above
// (an archive that fails is listed with its problem).
QList<ArchiveInfo> listArchives(const QString &backupFolder);

// What the program does around a restore: its tables are closed before the
// folders change places and opened again afterwards.
class RestoreView {
public:
    virtual ~RestoreView() = default;
    virtual void closeTables() = 0;
    // Opens the tables from the (restored) data folder.
    virtual Status reopenTables() = 0;
    virtual void showStatus(const QString &text) = 0;
};

struct RestoreFolders {
    QString dataFolder;        // the tables' folder; the caller holds its lock
    QString backupFolder;      // where the safety archive goes
    QString measurementFolder; // the measurement table's folder
};

struct RestoreOutcome {
    ArchiveInfo restored;  // counts of the restored tables
    QString safetyArchive; // the archive of the data as they were
};

// Restores the data folder from an archive. The caller holds the data
// folder's lock for the whole call.
//
// 1. The archive is unpacked into a new folder beside the data folder
//    ("<data>.restoring"), every file and the folder synced, and its tables
//    opened read-only: a damaged archive ends the restore here, with the data
//    folder untouched.
// 2. The program's tables close and the current data are archived exactly as
//    at exit (index files deleted, a dated archive in the backup folder):
//    the safety archive. A failure ends the restore, nothing swapped.
// 3. A marker file is written into the new folder and synced; the new folder
//    takes the lock too, then both folders change places with one atomic
//    rename (renameat2 RENAME_EXCHANGE). At every moment the data folder's
//    path names one whole folder, old or restored.
// 4. The tables open from the restored folder; should they not, the folders
//    change places back. Then the old folder (now at the side name) is
//    removed and, last, the marker.
//
// Crash states, found by finishInterruptedRestore() at the next start:
//   - side folder, data folder without marker: the swap never happened; the
//     side folder is a half-made copy and goes. The data are the old ones.
//   - data folder with marker: the swap happened; the side folder (if any
//     is left) holds the old data, saved in the safety archive, and goes;
//     the marker goes last.
Result<RestoreOutcome> restoreArchive(const QString &archivePath, const RestoreFolders &folders, const Clock &clock,
                                      RestoreView &view);

// The name of the folder a restore unpacks into, beside dataFolder.
QString restoreSideFolder(const QString &dataFolder);
// The marker left in a restored data folder until the old folder is gone.
inline constexpr char kRestoreMarker[] = "Talvis.restoring";

// Finishes or undoes a restore that was cut short (see restoreArchive).
// Call with the data folder's lock held, before the tables open. Returns
// the message for the person (empty when there was nothing to do).
QString finishInterruptedRestore(const QString &dataFolder);

} // namespace talvis::exchange
