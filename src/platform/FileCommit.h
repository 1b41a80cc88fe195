#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

namespace talvis {

// Puts a QSaveFile's new contents in place of the old file: written out,
// synced to the disk, then renamed over it. QSaveFile's own commit() syncs
// too but ignores a failure there, and it renames even when its buffer could
// not be written out; this refuses both and leaves the old file as it was.
// Returns an empty text, or the system's reason in Russian.
QString commitToDisk(QSaveFile &file);

// Writes all of bytes at offset through a file descriptor, going on after
// short writes. Returns an empty text, or the system's reason in Russian.
QString writeAllAt(int fd, qint64 offset, QByteArrayView bytes);
// The same for two pieces that follow each other in the file, in one write
// where the system takes it whole.
QString writeAllAt(int fd, qint64 offset, QByteArrayView bytes, QByteArrayView more);

// The reason for a failed write to a Qt file: the system's, in Russian,
// while errno still holds it, else Qt's own text.
QString writeFailureReason(const QFileDevice &file);

} // namespace talvis
