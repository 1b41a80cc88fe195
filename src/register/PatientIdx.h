#pragma once

#include <QtGlobal>
#include <optional>

namespace talvis::dbf {
class Table;
}

// The patient key IDX of a new patient, one rule for everything that adds
// patients (the card and the pupil-list import).
namespace talvis::tables {

// The largest IDX of every record in the file, those marked deleted included:
// their numbers are taken for life too, and their measurements still carry them.
std::optional<qint64> largestIdxInFile(const dbf::Table &people);

// IDX of a new patient. It must stay unique for life, deleted records
// included, even in a file whose deleted records were ever packed away: the
// larger of the record count + 1 and the largest IDX in the file + 1.
qint64 nextPatientIdx(quint32 physicalCount, std::optional<qint64> largestIdx);

} // namespace talvis::tables
