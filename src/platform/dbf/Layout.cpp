#include "platform/dbf/Layout.h"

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

int RecordLayout::indexOf(QStringView name) const
{
    // Callers nearly always spell a name as it is stored: that match is cheap.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace talvis::dbf
