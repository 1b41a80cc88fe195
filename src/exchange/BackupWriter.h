#pragma once

#include "platform/Clock.h"
#include "platform/Status.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace talvis::exchange {

// Writes one dated ZIP archive of a folder tree into the backup folder.
// The archive is written under a temporary name beside its final one, flushed
// to the disk and only then renamed, so the final name never holds a partial
// archive, whatever happens while it is written.
class BackupWriter {
public:
    // zip's own default: about as fast as `zip -r` and as small.
    static constexpr int kDefaultCompressionLevel = 6;

    explicit BackupWriter(const Clock &clock);

    void setCompressionLevel(int level) { level_ = level; }
    // Files never stored (the data folder's lock file).
    void setLeftOut(const QStringList &files) { leftOut_ = files; }

    // Archives every file of sourceFolder and its subfolders, hidden files
    // included, under their names relative to sourceFolder ("sub/file.txt").
    // Each of extraFolders is stored under its own folder name
    // ("data/caliper.dbf"). The backup folder is created (owner-only) when
    // missing; it may be the source folder, lie inside it or above it: its
    // archives and their temporary files are never stored, temporary files
    // left by an interrupted archive are removed. A folder that cannot be
    // listed or a name that cannot be read fails the archive, naming it.
    // Returns the archive's path.
    Result<QString> write(const QString &backupFolder, const QString &sourceFolder,
                          const QStringList &extraFolders = {}) const;

    // "2017-03-23_14-05-09.zip": names sort by the moment they were made.
    static QString archiveName(const QDateTime &moment);

private:
    const Clock &clock_;
    int level_ = kDefaultCompressionLevel;
    QStringList leftOut_;
};

} // namespace talvis::exchange
