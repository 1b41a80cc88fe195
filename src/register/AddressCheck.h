#pragma once

#include "platform/Status.h"

#include <QRegularExpression>
#include <QString>

namespace talvis {

// The address condition of the register filters: a plain text found in the
// address without regard to letter case, or, after a leading "/", a regular
// expression matched case-insensitively anywhere in it. Prepared once per
// rebuild and then applied to every record.
class AddressCheck {
public:
    // An inactive check lets every address pass.
    static Result<AddressCheck> prepare(bool active, const QString &text);
    bool passes(const QString &address) const;

private:
    enum class Kind { Everything, Text, Pattern };
    Kind kind_ = Kind::Everything;
    QString lowerText_;
    QRegularExpression pattern_;
};

} // namespace talvis
