/*
 * Scans physical records for the highest patient number and derives the next free one.
 */
#include "register/PatientIdx.h"

#include "platform/dbf/Table.h"
#include "register/PatientStore.h"

#include <QString>
#include <algorithm>

namespace talvis::tables {

std::optional<qint64> largestIdxInFile(const dbf::Table &people)
{
    const QString &idxField = PatientStore::name(PatientStore::Field::Idx);
    std::optional<qint64> largest;
    for (quint32 r = 1; r <= people.physicalCount(); ++r) {
        const std::optional<qint64> idx = people.integerAt(r, idxField);
        if (idx && (!largest || *idx > *largest))
            largest = idx;
    }
    return largest;
}

// 10 records with largest IDX 7 give 11; 5 records with largest 9 give 10; an empty file gives 1.
// Widening before the + 1 avoids 32-bit wraparound.
qint64 nextPatientIdx(quint32 physicalCount, std::optional<qint64> largestIdx)
{
    return std::max<qint64>(qint64(physicalCount) + 1, largestIdx.value_or(0) + 1);
}

} // namespace talvis::tables
