#pragma once

#include "exchange/import/ImportRules.h"
#include "platform/Status.h"

#include <QHash>
#include <QString>
#include <optional>

namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

// Appends imported pupils to the register table as whole rows, texts cut to
// their field widths. A new row's IDX follows the rule of every new patient
// (tables::nextPatientIdx: deleted records' IDX are never given again);
// LASTLOG is the physical record count before the append.
class PupilAppender {
public:
    explicit PupilAppender(dbf::Table &people);
    ~PupilAppender();

    Status append(const ImportedPupil &pupil);
    // Brings the table's files up to date; called once after the last row.
    Status finish();

private:
    Status setText(const QString &field, const QString &value);

    dbf::Table &people_;
    QHash<QString, int> widths_; // text fields' widths, looked up once
    std::optional<qint64> largestIdx_; // over every record, deleted ones included
    bool batchOpen_ = false;
};

} // namespace talvis::exchange
