#pragma once

#include <QChar>
#include <QString>

// Filter texts in the table layer's expression language, built from the
// filter controls and the quick-search text. Every text that comes from the
// user goes into one quoted constant with inner quotes doubled, so it can
// never change the structure of the expression.
namespace talvis::filters {

struct FilterControls {
    bool bySex = false;
    QString sex = QStringLiteral("м"); // the chosen item: "м" or "ж"
    bool byBirthYear = false;
    int birthYear = 0; // 0 = no birth-year condition
    bool byAddress = false;
    QString address; // plain text, or "/" + a regular expression
};

// 'text' with every inner quote doubled.
QString quoted(const QString &text);
// The sex and birth-year conditions joined by " and "; empty for none.
QString buildPatientFilter(const FilterControls &controls);
// (SUBSTR(FIO,1,n)='text'): names beginning with text.
QString quickSearchFilter(const QString &text);
// The quick-search part in front of an existing filter (if any).
QString withQuickSearch(const QString &searchText, const QString &filter);
// (IDX=n).
QString patientFilter(qint64 idx);
// "(мальчики, д/р 2005-XX-XX, в адресе "шк")" or empty.
QString describeFilters(const FilterControls &controls);
// Fills up to 8 characters, then "-" after the 4th and 6th: 2005 -> 2005-XX-XX.
QString padDatePattern(const QString &text, QChar fill);
// Upper case for the first typed letter of the grid search: Latin a-z and
// Cyrillic а-я only (ё stays as it is).
QChar upCaseCp1251(QChar c);

} // namespace talvis::filters
