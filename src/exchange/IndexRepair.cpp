#include "exchange/IndexRepair.h"

#include <QDir>
#include <QFile>

namespace talvis::exchange {

namespace {

// Removes every file of folder named name in any letter case. True when none
// is left.
bool removeIgnoringCase(const QDir &folder, const QString &name)
{
    const QStringList matches = folder.entryList({name}, QDir::Files | QDir::Hidden | QDir::System);
    bool ok = true;
    for (const QString &match : matches)
        ok = QFile::remove(folder.filePath(match)) && ok;
    return ok;
}

} // namespace

QString IndexRepair::run(const QString &dataFolder, IndexUsers &tables)
{
    tables.closeTables();
    const QDir folder(dataFolder);
    bool ok = true;
    for (const QString &name : indexFileNames()) {
        if (!removeIgnoringCase(folder, name)) {
            ok = false;
            break;
        }
    }
    const Status reopened = tables.reopenTables();
    return ok && reopened ? doneText() : failedText();
}

} // namespace talvis::exchange
