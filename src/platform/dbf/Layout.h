#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>

// Definitions of a dBASE table: its fields, index tags and file flavour, and
// the byte layout of one record derived from them.
namespace talvis::dbf {

enum class FieldType : char {
    Character = 'C',
    Date = 'D',
    Numeric = 'N',
    Float = 'F',
    Logical = 'L',
    Memo = 'M',
    Integer = 'I', // 4 bytes; dBASE 7: big-endian, sign bit flipped; FoxPro: little-endian
};

// Level 7: version 0x8C (with memo) or 0x04, 68-byte header, 48-byte field
// descriptors. FoxPro: version 0x02, 32-byte descriptors, 263-byte area.
enum class TableLevel { DBase7, FoxPro };

struct FieldDef {
    QString name; // upper case, at most 10 characters
    FieldType type = FieldType::Character;
    int length = 0;
    int decimals = 0;
};

struct TagDef {
    QString name;            // "I", "F", "ALL"
    QString expression;      // "IDX", "DTOS(BIRTHDAY)", "STR(SCHOOL,5)+..."
    bool unique = false;     // dBASE meaning: only the first record of each key is listed
    bool ignoreCase = false; // keys ordered without regard to letter case
};

// Where a tag's build stands: not built, being built on the worker thread
// prepareTags() started, or built.
enum class TagState { Unbuilt, Building, Built };

struct TableDef {
    QString fileName; // "patients.dbf"; unused for tables in memory
    TableLevel level = TableLevel::DBase7;
    QList<FieldDef> fields;
    QList<TagDef> tags;
};

struct FieldLayout {
    QString name;
    FieldType type = FieldType::Character;
    int offset = 0; // from the start of the record, the delete flag being byte 0
    int length = 0;
    int decimals = 0;
};

// Byte layout of a record: one delete-flag byte, then the fields in order.
struct RecordLayout {
    TableLevel level = TableLevel::DBase7;
    QList<FieldLayout> fields;
    int recordLength = 1;

    static RecordLayout fromFields(TableLevel level, const QList<FieldDef> &fields);
    // Index of the field with this name (case-insensitive), or -1.
    int indexOf(QAnyStringView name) const;
};

} // namespace talvis::dbf
