#pragma once

#include "platform/Status.h"

#include <QString>
#include <QStringList>

namespace talvis::exchange {

// The tables that hold the index files open.
class IndexUsers {
public:
    virtual ~IndexUsers() = default;
    virtual void closeTables() = 0;
    // Opening again rebuilds the deleted index files from the records.
    virtual Status reopenTables() = 0;
};

// Deletes the production index files of the register table so that they are
// built afresh from the records ("Исправить индексы"). A file that is not
// there counts as deleted: it will be built just the same.
class IndexRepair {
public:
    static QString doneText() { return QStringLiteral("Индексы обновлены."); }
    static QString failedText() { return QStringLiteral("Ошибка при обновлении индексов"); }
    static QStringList indexFileNames() { return {QStringLiteral("patients.mdx"), QStringLiteral("plant.mdx")}; }

    // Closes the tables, deletes the files in order (stopping at the first
    // that cannot be deleted; earlier deletions stay), reopens the tables.
    // Returns the text for the first status panel; a table that does not open
    // again is reported by the IndexUsers themselves and gives the error text.
    static QString run(const QString &dataFolder, IndexUsers &tables);
};

} // namespace talvis::exchange
