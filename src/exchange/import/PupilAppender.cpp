#include "exchange/import/PupilAppender.h"

#include "platform/dbf/Table.h"
#include "register/PatientIdx.h"

namespace talvis::exchange {

PupilAppender::PupilAppender(dbf::Table &people) : people_(people), largestIdx_(tables::largestIdxInFile(people))
{
    using F = PatientStore::Field;
    fio_ = textField(F::Fio);
    sex_ = textField(F::Sex);
    address_ = textField(F::Address);
    insurance_ = textField(F::Insurance);
    minsurance_ = textField(F::MedIns);
    birthcert_ = textField(F::BirthCert);
    passport_ = textField(F::RuPass);
    passIssuedBy_ = textField(F::RuPassIssuedBy);
    // One flush at the end instead of one per row, and rows written in
    // blocks: a crash loses at most the block being written.
    people_.beginAppendBlocks();
    batchOpen_ = true;
}

PupilAppender::TextField PupilAppender::textField(PatientStore::Field name) const
{
    TextField field{PatientStore::name(name)};
    const int index = people_.fieldIndex(field.name);
    if (index >= 0 && people_.layout().fields[index].type == dbf::FieldType::Character)
        field.width = people_.layout().fields[index].length;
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

Status PupilAppender::setText(const TextField &field, const QString &value)
{
    return people_.setText(field.name, field.width > 0 && value.size() > field.width ? value.left(field.width) : value);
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
    using F = PatientStore::Field;
    const QString &kIdx = PatientStore::name(F::Idx);
    const QString &kBirthday = PatientStore::name(F::Birthday);
    const QString &kIssued = PatientStore::name(F::RuPassIssuedOn);
    const QString &kLastLog = PatientStore::name(F::LastLog);
    if (Status s = people_.append(); !s)
        return s;
    const auto fail = [this](Status s) {
        people_.cancel();
        return s;
    };
    if (Status s = people_.setInteger(kIdx, idx); !s)
        return fail(s);
    if (Status s = setText(fio_, pupil.fio); !s)
        return fail(s);
    if (Status s = setText(sex_, pupil.sex); !s)
        return fail(s);
    if (Status s = people_.setDate(kBirthday, pupil.birthday); !s)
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
    if (Status s = people_.setDate(kIssued, pupil.idIssued); !s)
        return fail(s);
    if (Status s = people_.setInteger(kLastLog, lastLog); !s)
        return fail(s);
    if (Status s = people_.post(); !s)
        return fail(s);
    return Status::success();
}

} // namespace talvis::exchange
