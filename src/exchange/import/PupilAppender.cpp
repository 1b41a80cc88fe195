#include "exchange/import/PupilAppender.h"

#include "platform/dbf/Table.h"
#include "register/PatientIdx.h"

namespace talvis::exchange {

PupilAppender::PupilAppender(dbf::Table &people) : people_(people), largestIdx_(tables::largestIdxInFile(people))
{
    using F = PatientStore::Field;
    fio_ = field(F::Fio);
    sex_ = field(F::Sex);
    address_ = field(F::Address);
    insurance_ = field(F::Insurance);
    minsurance_ = field(F::MedIns);
    birthcert_ = field(F::BirthCert);
    passport_ = field(F::RuPass);
    passIssuedBy_ = field(F::RuPassIssuedBy);
    idx_ = field(F::Idx);
    birthday_ = field(F::Birthday);
    issued_ = field(F::RuPassIssuedOn);
    lastLog_ = field(F::LastLog);
    // One flush at the end instead of one per row, and rows written in
    // blocks: a crash loses at most the block being written.
    people_.beginAppendBlocks();
    batchOpen_ = true;
}

PupilAppender::Field PupilAppender::field(PatientStore::Field name) const
{
    Field field{PatientStore::name(name), people_.fieldIndex(PatientStore::name(name))};
    if (field.index >= 0 && people_.layout().fields[field.index].type == dbf::FieldType::Character)
        field.width = people_.layout().fields[field.index].length;
    return field;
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
    // The import is not done before its index file is. The flush comes
    // while the batch is still open, so the records' own disk sync is the
    // last step: a failure there is one the import can still report.
    const Status flushed = people_.flush();
    const Status ended = people_.endAppendBlocks();
    return flushed ? ended : flushed;
}

Status PupilAppender::setText(const Field &field, const QString &value)
{
    const QString &cut = field.width > 0 && value.size() > field.width ? value.left(field.width) : value;
    return field.index >= 0 ? people_.setText(field.index, cut) : people_.setText(field.name, cut);
}

Status PupilAppender::setInteger(const Field &field, qint64 value)
{
    return field.index >= 0 ? people_.setInteger(field.index, value) : people_.setInteger(field.name, value);
}

Status PupilAppender::setDate(const Field &field, const QDate &value)
{
    return field.index >= 0 ? people_.setDate(field.index, value) : people_.setDate(field.name, value);
}

Status PupilAppender::append(const ImportedPupil &pupil)
{
    // The card's rule; the largest IDX is followed here instead of searched
    // again for every row.
    const quint32 physical = people_.physicalCount();
    const qint64 idx = tables::nextPatientIdx(physical, largestIdx_);
    if (Status s = writeRecord(pupil, idx, physical); !s)
        return s;
    largestIdx_ = idx;
    return Status::success();
}

Status PupilAppender::writeRecord(const ImportedPupil &pupil, qint64 idx, quint32 lastLog)
{
    if (Status s = people_.append(); !s)
        return s;
    const auto fail = [this](Status s) {
        people_.cancel();
        return s;
    };
    if (Status s = setInteger(idx_, idx); !s)
        return fail(s);
    if (Status s = setText(fio_, pupil.fio); !s)
        return fail(s);
    if (Status s = setText(sex_, pupil.sex); !s)
        return fail(s);
    if (Status s = setDate(birthday_, pupil.birthday); !s)
        return fail(s);
    if (Status s = setText(address_, pupil.address); !s)
        return fail(s);
    if (Status s = setText(insurance_, pupil.insurance); !s)
        return fail(s);
    if (Status s = setText(minsurance_, pupil.minsurance); !s)
        return fail(s);
    if (Status s = setText(birthcert_, pupil.birthcert); !s)
        return fail(s);
    if (Status s = setText(passport_, pupil.idNumber); !s)
        return fail(s);
    if (Status s = setText(passIssuedBy_, pupil.idIssuedBy); !s)
        return fail(s);
    if (Status s = setDate(issued_, pupil.idIssued); !s)
        return fail(s);
    if (Status s = setInteger(lastLog_, lastLog); !s)
        return fail(s);
    if (Status s = people_.post(); !s)
        return fail(s);
    return Status::success();
}

} // namespace talvis::exchange
