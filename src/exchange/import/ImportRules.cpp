#include "exchange/import/ImportRules.h"

#include "platform/Cp1251.h"

#include <QHash>

namespace talvis::exchange {

namespace {
constexpr int kReservedLine = 3; // zero-based index of the pattern's fourth line
const QString kFemale = QStringLiteral("ж");
const QString kMale = QStringLiteral("м");
} // namespace

ImportRules::Key ImportRules::keyOf(const QString &normalizedKey)
{
    static const QHash<QString, Key> keys = {
        {"F", Key::Surname},
        {"I", Key::FirstName},
        {"O", Key::Patronymic},
        {"FIO", Key::FullName},
        {"SEX", Key::Sex},
        {"ADDRESS", Key::Address},
        {"BIRTHDAY", Key::Birthday},
        {"INSURANCE", Key::Insurance},
        {"MINSURANCE", Key::MInsurance},
        {"BIRTHCERT", Key::BirthCert},
        {"ID", Key::IdNumber},
        {"ID_ISSUED", Key::IdIssued},
        {"ID_ISSUEDBY", Key::IdIssuedBy},
    };
    return keys.value(normalizedKey, Key::Ignored);
}

ImportRules::ImportRules(const ImportPattern &pattern, const QDate &today) : pattern_(pattern), today_(today)
{
    for (const QString &key : pattern.keys)
        keys_.append(keyOf(key));
    if (pattern.lines.size() > kReservedLine)
        dates_.emplace(pattern.lines.at(1), pattern.lines.at(2));
}

QString sexFromField(const QString &field)
{
    if (field.isEmpty())
        return kMale;
    // The first character in lower case as the code page has it (a
    // character outside it by its own rules), read per line without a copy.
    const QChar first = field.front();
    char byte = 0;
    cp1251::encodeTo(&byte, QStringView(&first, 1));
    const QChar lowered = byte == '?' && first != u'?'
                              ? first.toLower()
                              : QChar(cp1251::decodeByte(cp1251::lowerByte(static_cast<unsigned char>(byte))));
    return lowered == kFemale.front() ? kFemale : kMale;
}

void buildFullName(ImportedPupil &pupil)
{
    if (pupil.fio.size() < 3 && pupil.surname.size() + pupil.firstName.size() + pupil.patronymic.size() > 3) {
        // Put together in one piece of memory: the line after line of an
        // import would otherwise make a string for every part added.
        QString fio;
        fio.reserve(pupil.surname.size() + pupil.firstName.size() + pupil.patronymic.size() + 2);
        fio += pupil.surname;
        fio += u' ';
        fio += pupil.firstName;
        fio += u' ';
        fio += pupil.patronymic;
        pupil.fio = std::move(fio);
    }
}

bool ImportRules::accepts(const ImportedPupil &pupil)
{
    static const QDate kEarliestExcluded(1899, 12, 30);
    return pupil.fio.size() > 3 && pupil.birthday.isValid() && pupil.birthday > kEarliestExcluded
           && !pupil.sex.isEmpty();
}

std::optional<ImportError> ImportRules::apply(Key key, const QString *field, ImportedPupil &pupil) const
{
    // A reference, not a copy: a copy of a field's text per key and line is
    // a pair of atomic counter updates the import's profile showed.
    static const QString kMissing;
    const QString &value = field ? *field : kMissing;
    switch (key) {
    case Key::Surname:
        pupil.surname = value;
        break;
    case Key::FirstName:
        pupil.firstName = value;
        break;
    case Key::Patronymic:
        pupil.patronymic = value;
        break;
    case Key::FullName:
        pupil.fio = field ? value : QStringLiteral("-");
        break;
    case Key::Sex:
        pupil.sex = sexFromField(value);
        break;
    case Key::Address:
        if (!value.isEmpty()) {
            if (pupil.address.isEmpty()) {
                pupil.address = value;
            } else {
                pupil.address.reserve(pupil.address.size() + 2 + value.size());
                pupil.address += QStringLiteral(", ");
                pupil.address += value;
            }
        }
        break;
    case Key::Birthday:
    case Key::IdIssued: {
        auto date = dates_->read(value);
        if (auto *error = std::get_if<ImportError>(&date))
            return *error;
        (key == Key::Birthday ? pupil.birthday : pupil.idIssued) = std::get<QDate>(date);
        break;
    }
    case Key::Insurance:
        pupil.insurance = value;
        break;
    case Key::MInsurance:
        pupil.minsurance = value;
        break;
    case Key::BirthCert:
        pupil.birthcert = value;
        break;
    case Key::IdNumber:
        pupil.idNumber = value;
        break;
    case Key::IdIssuedBy:
        pupil.idIssuedBy = field ? value : QStringLiteral(" ");
        break;
    case Key::Ignored:
        break;
    }
    return std::nullopt;
}

std::optional<ImportError> ImportRules::read(const QStringList &fields, ImportedPupil &pupil) const
{
    pupil = ImportedPupil{};
    pupil.birthday = DateRule::noDate();
    pupil.idIssued = today_;
    // The reserved fourth line must be there, though its text has no effect.
    if (pattern_.lines.size() <= kReservedLine)
        return ImportError{importerrors::kListIndex,
                           QStringLiteral("Индекс списка вне границ (%1): в шаблоне импорта строк %2, нужно 4.")
                               .arg(kReservedLine)
                               .arg(pattern_.lines.size())};
    for (qsizetype i = 0; i < keys_.size(); ++i)
        if (auto error = apply(keys_.at(i), i < fields.size() ? &fields.at(i) : nullptr, pupil))
            return error;
    buildFullName(pupil);
    return std::nullopt;
}

} // namespace talvis::exchange
