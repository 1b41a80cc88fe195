/*
 * Builds the two design fonts at a given pixel size, choosing the family by what the font database
 * lists at the time of each call.
 */
#include "shell/ui/DesignFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace talvis::fonts {

namespace {
bool installed(const QString &family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }
} // namespace

QFont tahoma(int pixelSize, bool bold)
{
    QFont font;
    if (installed(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    else
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Set after the family, because assigning the system font replaces the whole QFont and would
    // drop these settings.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont fixedPitch(int pixelSize)
{
    QFont font;
    if (installed(QStringLiteral("Fixedsys")))
        font.setFamily(QStringLiteral("Fixedsys"));
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setBold(false);
    return font;
}

} // namespace talvis::fonts
