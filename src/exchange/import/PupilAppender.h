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
    // A text field of the register with its width, found once per import.
    struct TextField {
        QString name;
        int width = 0;
    };
    TextField textField(PatientStore::Field name) const;
    Status setText(const TextField &field, const QString &value);
    // Puts one complete record into the table: the only place an imported
    // row is written, so a faster way of adding rows changes this alone.
    Status writeRecord(const ImportedPupil &pupil, qint64 idx, quint32 lastLog);

    dbf::Table &people_;
    TextField fio_, sex_, address_, insurance_, minsurance_, birthcert_, passport_, passIssuedBy_;
    std::optional<qint64> largestIdx_; // over every record, deleted ones included
    bool batchOpen_ = false;
};

} // namespace talvis::exchange
