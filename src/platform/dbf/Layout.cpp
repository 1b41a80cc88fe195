#include "platform/dbf/Layout.h"

#include <type_traits>

namespace talvis::dbf {

RecordLayout RecordLayout::fromFields(TableLevel level, const QList<FieldDef> &fields)
{
    RecordLayout layout;
    layout.level = level;
    int offset = 1;
    for (const FieldDef &def : fields) {
        layout.fields.append(FieldLayout{def.name.toUpper(), def.type, offset, def.length, def.decimals});
        offset += def.length;
    }
    layout.recordLength = offset;
    return layout;
}

namespace {

// The same characters, compared unit by unit: a name given as a literal is
// UTF-8, which Qt compares with a stored name by decoding it. Any byte of a
// multi-byte UTF-8 character is left to the full comparison.
template <typename View>
bool spelledAs(QStringView stored, View name)
{
    if (name.size() != stored.size())
        return false;
    if constexpr (std::is_same_v<View, QStringView>) {
        return name == stored;
    } else {
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const auto unit = static_cast<unsigned char>(name.data()[i]);
            if ((std::is_same_v<View, QUtf8StringView> && unit >= 0x80) || stored[i].unicode() != unit)
                return false;
        }
        return true;
    }
}

} // namespace

int RecordLayout::indexOf(QAnyStringView name) const
{
    // Callers nearly always spell a name as it is stored, often as a literal
    // taken as it is (no string made for it): that match is cheap. The
    // name's encoding is looked at once, not once for each field.
    const int spelled = name.visit([this](auto view) {
        for (int i = 0; i < fields.size(); ++i)
            if (spelledAs(fields[i].name, view))
                return i;
        return -1;
    });
    if (spelled >= 0)
        return spelled;
    for (int i = 0; i < fields.size(); ++i)
        if (QAnyStringView::compare(fields[i].name, name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace talvis::dbf
