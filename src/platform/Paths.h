#pragma once

#include <QString>

// Folder names are stored as the user or the system settings wrote them
// ("Data\", "D:/Med/"); "\" and "/" both separate folders everywhere.
namespace talvis::paths {

// The stored name with every "\" turned into "/", for opening.
QString toLocal(const QString &stored);
bool endsWithSeparator(const QString &stored);
// name resolved against base unless it is absolute already.
QString resolve(const QString &base, const QString &name);
// The folder "name" inside parent, matched without regard to letter case
// when no folder of exactly that name exists ("data" finds "Data").
// Returns parent/name when nothing matches.
QString findFolderIgnoringCase(const QString &parent, const QString &name);
// Creates one folder level with owner-only access (it holds personal data).
bool makePrivateFolder(const QString &path, QString *error = nullptr);

} // namespace talvis::paths
