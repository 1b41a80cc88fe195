#pragma once

#include "register/PatientStore.h"

namespace talvis::test {

// A patient with the fields the measurements read; the others stay empty.
inline Patient pupil(qint64 idx, const QString &fio, const QString &sex, const QDate &birthday)
{
    Patient p;
    p.idx = idx;
    p.fio = fio;
    p.sex = sex;
    p.birthday = birthday;
    return p;
}

} // namespace talvis::test
