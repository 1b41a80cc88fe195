/*
 * Turns the typed condition into one of three kinds and then tests addresses against it. Preparing
 * does the costly part once, lowering the text or compiling the expression, and reports a bad
 * expression as a failure instead of a check.
 */
#include "register/AddressCheck.h"

namespace talvis {

Result<AddressCheck> AddressCheck::prepare(bool active, const QString &text)
{
    AddressCheck check;
    if (!active || text.isEmpty())
        return check;
    // "/дом 5$" becomes the expression "дом 5$"; without the slash the signs would be searched for
    // literally.
    if (!text.startsWith(u'/')) {
        check.kind_ = Kind::Text;
        check.lowerText_ = text.toLower();
        return check;
    }
    const QString source = text.mid(1);
    check.kind_ = Kind::Pattern;
    check.pattern_ = QRegularExpression(source, QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);
    // A lone "/" is refused separately, since an empty expression is valid and would match every
    // address.
    if (source.isEmpty() || !check.pattern_.isValid()) {
        const QString reason = source.isEmpty() ? QStringLiteral("пустое выражение")
                                                : check.pattern_.errorString();
        return Status::failure(
            QStringLiteral("Ошибка в регулярном выражении адреса «%1»: %2.").arg(text, reason));
    }
    check.pattern_.optimize();
    return check;
}

bool AddressCheck::passes(const QString &address) const
{
    switch (kind_) {
    case Kind::Everything:
        return true;
    case Kind::Text:
        return address.toLower().contains(lowerText_);
    case Kind::Pattern:
        return pattern_.match(address).hasMatch();
    }
    return true;
}

} // namespace talvis
