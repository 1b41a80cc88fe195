#include "exchange/import/PupilAppender.h"

#include "platform/dbf/Table.h"

#include <algorithm>

namespace talvis::exchange {

qint64 largestIdx(dbf::Table &people)
{
    return std::max<qint64>(0, people.maxInteger(QStringLiteral("IDX")).value_or(0));
}

PupilAppender::PupilAppender(dbf::Table &people)
    : people_(people), largestIdx_(largestIdx(people))
{
    // One flush at the end instead of one per row.
    people_.beginBatch();
    batchOpen_ = true;
}

PupilAppender::~PupilAppender()
{
    if (batchOpen_)
        (void)people_.endBatch();
}

Status PupilAppender::finish()
{
    if (!batchOpen_)
        return Status::success();
    batchOpen_ = false;
    return people_.endBatch();
}

Status PupilAppender::setText(const QString &field, const QString &value)
{
    const int index = people_.layout().indexOf(field);
    const int width = index >= 0 ? people_.layout().fields.at(index).length : 0;
    return people_.setText(field, width > 0 ? value.left(width) : value);
}

Status PupilAppender::append(const ImportedPupil &pupil)
{
    const qint64 physical = people_.physicalCount();
    const qint64 idx = std::max(physical + 1, largestIdx_ + 1);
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
