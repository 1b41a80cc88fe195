#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

// The personal data the patient card shows and returns, field by field, and
// the card as the patient commands see it.
namespace talvis::cards {

inline constexpr char16_t kMale[] = u"м";
inline constexpr char16_t kFemale[] = u"ж";

struct PatientCardData {
    QString fio;
    QString sex = QString::fromUtf16(kMale); // "м" or "ж"
    QDate birthday;                          // null: no date
    QString address;
    QString insurance; // masked values: digits, inner blanks as spaces
    QString medIns;
    QString birthCert;
    QString ruPass;
    QString ruPassIssuedBy;
    QDate ruPassIssuedOn;
    QDate today; // the save date, shown only
    QString misc;
};

class PatientCardView {
public:
    virtual ~PatientCardView() = default;
    // Shows the card modally with this caption and these values. True when
    // the user accepted it; data then holds what the card holds. On cancel
    // data is left as it was.
    virtual bool run(const QString &caption, PatientCardData &data) = 0;

    // The name of another patient whose record already carries this
    // insurance number, none when nobody else has it. Set by the commands
    // before each run (the patient being edited is not "another"); the card
    // asks before it accepts a shared number.
    std::function<std::optional<QString>(const QString &insurance)> otherInsuranceHolder;
};

} // namespace talvis::cards
