#pragma once

#include "exchange/import/ImportRules.h"
#include "platform/Status.h"

#include <QString>

namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

// Appends imported pupils to the register table as whole rows, texts cut to
// their field widths. A new row's IDX is the larger of the physical record
// count + 1 and the largest IDX + 1, the rule of every new patient; LASTLOG is
// the physical record count before the append.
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
    qint64 largestIdx_ = 0;
    bool batchOpen_ = false;
};

// The largest IDX among the table's live records, filter or not; 0 for none.
qint64 largestIdx(dbf::Table &people);

} // namespace talvis::exchange
