#pragma once

#include "platform/Status.h"
#include "platform/dbf/Layout.h"

#include <QByteArray>
#include <array>
#include <vector>

namespace talvis {

// Makes a row of the working list from a record of the register, byte for
// byte, as reading each value from the register and writing it into the
// list would store it: texts without their trailing blanks, cut or padded
// to the list's width, a character Windows-1251 lacks as '?', the sex in
// lower case, an invalid date as no date, integers in the list's encoding,
// the mark set, the list's own fields empty. No value is decoded on the
// way; the plan is worked out once from both layouts.
class WorkingListRows {
public:
    static Result<WorkingListRows> plan(const dbf::RecordLayout &registerLayout, const dbf::RecordLayout &listLayout);

    int rowLength() const { return int(blank_.size()); }
    // Appends the row made from a register record to rows.
    void append(const char *record, QByteArray &rows) const;
    // Writes the row made from a register record over row (rowLength() bytes).
    void write(const char *record, char *row) const;
    // Writes only the list's field of that name (one the register gives it);
    // false for another field.
    bool writeField(const char *record, QStringView listField, char *row) const;
    // The same for callers that write one field of many records: the field's
    // step (-1 when the register does not give the list that field), then
    // the step for each record.
    int stepOf(QStringView listField) const;
    void writeStepAt(int step, const char *record, char *row) const;
    // The byte a text byte of the register becomes in a text of the list.
    static char listByte(char registerByte);
    // An empty row with its mark set.
    const QByteArray &blank() const { return blank_; }

private:
    enum class Kind { Text, Date, Integer };
    struct Step {
        Kind kind;
        dbf::FieldLayout from;
        dbf::FieldLayout to;
        const std::array<unsigned char, 256> *bytes = nullptr; // Text: each byte as it arrives
    };
    void writeStep(const Step &s, const char *record, char *row) const;

    std::vector<Step> steps_;
    QByteArray blank_; // an empty row with its mark set
    dbf::TableLevel registerLevel_ = dbf::TableLevel::DBase7;
    dbf::TableLevel listLevel_ = dbf::TableLevel::FoxPro;
};

} // namespace talvis
