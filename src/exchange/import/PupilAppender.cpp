#include "exchange/import/PupilAppender.h"

#include "platform/dbf/Table.h"
#include "register/PatientIdx.h"

namespace talvis::exchange {

PupilAppender::PupilAppender(dbf::Table &people)
    : people_(people), largestIdx_(tables::largestIdxInFile(people))
{
    for (const dbf::FieldLayout &field : people_.layout().fields)
        if (field.type == dbf::FieldType::Character)
            widths_.insert(field.name, field.length);
    // One flush at the end instead of one per row, and rows written in
    // blocks: a crash loses at most the block being written.
    people_.beginAppendBlocks();
    batchOpen_ = true;
}

PupilAppender::~PupilAppender()
{
    if (batchOpen_)
        (void)people_.endAppendBlocks();
}

Status PupilAppender::finish()
{
    if (!batchOpen_)
        return Status::success();
    batchOpen_ = false;
    return people_.endAppendBlocks();
}

Status PupilAppender::setText(const QString &field, const QString &value)
{
    const int width = widths_.value(field, 0);
    return people_.setText(field, width > 0 && value.size() > width ? value.left(width) : value);
}

Status PupilAppender::append(const ImportedPupil &pupil)
{
    // The card's rule; the largest IDX is followed here instead of searched
    // again for every row.
    const quint32 physical = people_.physicalCount();
    const qint64 idx = tables::nextPatientIdx(physical, largestIdx_);
    if (Status s = people_.append(); !s)
        return s;
    const auto fail = [this](Status s) {
        people_.cancel();
        return s;
    };
    if (Status s = people_.setInteger(QStringLiteral("IDX"), idx); !s) return fail(s);
    if (Status s = setText(QStringLiteral("FIO"), pupil.fio); !s) return fail(s);
    if (Status s = setText(QStringLiteral("SEX"), pupil.sex); !s) return fail(s);
    if (Status s = people_.setDate(QStringLiteral("BIRTHDAY"), pupil.birthday); !s) return fail(s);
    if (Status s = setText(QStringLiteral("ADDRESS"), pupil.address); !s) return fail(s);
    if (Status s = setText(QStringLiteral("INSURANCE"), pupil.insurance); !s) return fail(s);
    if (Status s = setText(QStringLiteral("MINSURANCE"), pupil.minsurance); !s) return fail(s);
    if (Status s = setText(QStringLiteral("BIRTHCERT"), pupil.birthcert); !s) return fail(s);
    if (Status s = setText(QStringLiteral("RUPASSPORT"), pupil.idNumber); !s) return fail(s);
    if (Status s = setText(QStringLiteral("RUPASSUED"), pupil.idIssuedBy); !s) return fail(s);
    if (Status s = people_.setDate(QStringLiteral("RUPASSUEDD"), pupil.idIssued); !s) return fail(s);
    if (Status s = people_.setInteger(QStringLiteral("LASTLOG"), physical); !s) return fail(s);
    if (Status s = people_.post(); !s) return fail(s);
    largestIdx_ = idx;
    return Status::success();
}

} // namespace talvis::exchange
