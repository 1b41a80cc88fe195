#pragma once

#include "exchange/import/ImportRules.h"
#include "platform/Status.h"
#include "register/PatientStore.h"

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
    // A field of the register with its place and (a text field) its width,
    // found once per import. A field the register lacks is still named, so
    // the table's message names it.
    struct Field {
        QString name;
        int index = -1;
        int width = 0;
    };
    Field field(PatientStore::Field name) const;
    Status setText(const Field &field, const QString &value);
    Status setInteger(const Field &field, qint64 value);
    Status setDate(const Field &field, const QDate &value);
    // Puts one complete record into the table: the only place an imported
    // row is written, so a faster way of adding rows changes this alone.
    Status writeRecord(const ImportedPupil &pupil, qint64 idx, quint32 lastLog);

    dbf::Table &people_;
    Field idx_, birthday_, issued_, lastLog_;
    Field fio_, sex_, address_, insurance_, minsurance_, birthcert_, passport_, passIssuedBy_;
    std::optional<qint64> largestIdx_; // over every record, deleted ones included
    bool batchOpen_ = false;
};

} // namespace talvis::exchange
