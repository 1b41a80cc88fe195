/*
 * Turns the filter controls and the search text into filter expressions for the tables, and into a
 * readable summary for the window. Each condition carries its own brackets, so parts can be joined
 * with " and " without changing how the "or" inside the sex condition binds. The address takes
 * part only in the summary here; PatientRegister matches it record by record.
 */
#include "register/PatientFilters.h"

#include "platform/Cp1251.h"
#include "register/PatientStore.h"

#include <QStringList>

namespace talvis::filters {

namespace {

const QString &field(PatientStore::Field f) { return PatientStore::name(f); }

} // namespace

// O'Neil becomes 'O''Neil', one constant with the quote inside it.
QString quoted(const QString &text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

QString buildPatientFilter(const FilterControls &c)
{
    QString filter;
    // DTOS gives YYYYMMDD, so 2005 compares the first 4 characters with '2005'. A shorter number
    // works as a prefix: 201 takes 2010 to 2019.
    if (c.byBirthYear && c.birthYear != 0) {
        const QString year = QString::number(c.birthYear);
        filter += QStringLiteral("(SUBSTR(DTOS(%1),1,%2)=%3)")
                      .arg(field(PatientStore::Field::Birthday))
                      .arg(year.size())
                      .arg(quoted(year));
    }
    if (c.bySex) {
        if (!filter.isEmpty())
            filter += QStringLiteral(" and ");
        // Anything but "м" counts as "ж". Both letter cases are compared, so records stored either
        // way pass.
        const bool male = c.sex == QStringLiteral("м");
        const QString lower = male ? QStringLiteral("м") : QStringLiteral("ж");
        const QString upper = male ? QStringLiteral("М") : QStringLiteral("Ж");
        filter +=
            QStringLiteral("((%1=%2) or (%1=%3))").arg(field(PatientStore::Field::Sex), quoted(lower), quoted(upper));
    }
    return filter;
}

// The length is that of the raw text, without the doubled quotes. The text is substituted last, so
// a "%1" typed by the user is not taken for a placeholder.
QString quickSearchFilter(const QString &text)
{
    return QStringLiteral("(SUBSTR(%1,1,%2)=%3)")
        .arg(field(PatientStore::Field::Fio))
        .arg(text.size())
        .arg(quoted(text));
}

QString withQuickSearch(const QString &searchText, const QString &filter)
{
    if (searchText.isEmpty())
        return filter;
    const QString part = quickSearchFilter(searchText);
    return filter.isEmpty() ? part : part + QStringLiteral(" and ") + filter;
}

QString patientFilter(qint64 idx) { return QStringLiteral("(%1=%2)").arg(field(PatientStore::Field::Idx)).arg(idx); }

QString describeFilters(const FilterControls &c)
{
    QStringList items;
    if (c.bySex)
        items << (c.sex == QStringLiteral("м") ? QStringLiteral("мальчики") : QStringLiteral("девочки"));
    if (c.byBirthYear && c.birthYear != 0)
        items << QStringLiteral("д/р ") + padDatePattern(QString::number(c.birthYear), u'X');
    if (c.byAddress && !c.address.isEmpty())
        items << QStringLiteral("в адресе \"%1\"").arg(c.address);
    if (items.isEmpty())
        return QString();
    return u'(' + items.join(QStringLiteral(", ")) + u')';
}

QString padDatePattern(const QString &text, QChar fill)
{
    QString out = text;
    while (out.size() < 8)
        out += fill;
    // Position 6 goes first, since a dash at 4 would shift it: 2005XXXX, 2005XX-XX, 2005-XX-XX.
    // Text longer than 8 characters is not cut.
    out.insert(6, u'-');
    out.insert(4, u'-');
    return out;
}

QChar upCaseCp1251(QChar c)
{
    // In both ranges the capital lies 0x20 below: я 0x044F gives Я 0x042F. ё (0x0451) is outside
    // them.
    const ushort u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 0x0430 && u <= 0x044F))
        return QChar(static_cast<char16_t>(u - 0x20));
    return c;
}

} // namespace talvis::filters
