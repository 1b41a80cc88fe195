/*
 * Turns a register record into a row of the working list, field by field. plan() matches the two
 * layouts once and turns each copied field into a step; after that, rows are written from the
 * steps without looking up names, either whole through write() and append() or one field at a
 * time. Each row starts from a prepared blank row, which supplies the mark and the fields no step
 * fills. Text passes through byte tables that give the same result as decoding and encoding it
 * again.
 */
#include "register/WorkingListRows.h"

#include "platform/Cp1251.h"
#include "platform/dbf/FieldCodec.h"
#include "register/PatientStore.h"

#include <QDate>
#include <algorithm>
#include <cstring>

namespace talvis {

using dbf::FieldLayout;
using dbf::FieldType;

namespace {

// What a byte of text becomes when it is read into a string and written
// back, plainly and lower-cased: worked out through the same conversions,
// once for each of the 256 bytes.
struct ByteTables {
    std::array<unsigned char, 256> same{};
    std::array<unsigned char, 256> lower{};
    // Kept apart so that writeStep can copy a text whole and then search only for these bytes.
    std::vector<unsigned char> changing; // the bytes `same` does not keep

    ByteTables()
    {
        for (int b = 0; b < 256; ++b) {
            const QString text(QChar(cp1251::decodeByte(static_cast<unsigned char>(b))));
            same[b] = static_cast<unsigned char>(cp1251::encode(text).at(0));
            lower[b] = static_cast<unsigned char>(cp1251::encode(cp1251::lower(text)).at(0));
            if (same[b] != b)
                changing.push_back(static_cast<unsigned char>(b));
        }
    }
};

const ByteTables &byteTables()
{
    // Built on the first call and alive until the program ends, so the steps can keep pointers
    // into it, and writeStep can tell by address which table a step uses.
    static const ByteTables tables;
    return tables;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digits(const char *p, int count)
{
    // No check is made here: the caller has to make sure that all count characters are digits.
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

} // namespace

Result<WorkingListRows> WorkingListRows::plan(const dbf::RecordLayout &registerLayout,
                                              const dbf::RecordLayout &listLayout)
{
    using F = PatientStore::Field;
    WorkingListRows rows;
    rows.registerLevel_ = registerLayout.level;
    rows.listLevel_ = listLayout.level;
    rows.blank_ = dbf::codec::blankRecord(listLayout);
    const int mark = listLayout.indexOf(PatientStore::name(F::Mark));
    if (mark < 0)
        return Status::failure(QStringLiteral("В рабочем списке нет поля %1.").arg(PatientStore::name(F::Mark)));
    // Set in the blank row, so every row written from it starts out marked, as WorkingList marks
    // its rows after a rebuild.
    dbf::codec::writeLogical(rows.blank_.data(), listLayout.fields[mark], true);

    const ByteTables &tables = byteTables();
    // SCHOOL, CLASS and LETTER have no step and so keep their blank values. A field added here
    // must exist in both layouts with the same type, or plan() fails as a whole.
    for (F field : {F::Idx, F::Fio, F::Sex, F::Birthday, F::Address, F::Insurance, F::MedIns, F::LastLog}) {
        const QString &name = PatientStore::name(field);
        const int from = registerLayout.indexOf(name);
        const int to = listLayout.indexOf(name);
        if (from < 0 || to < 0)
            return Status::failure(QStringLiteral("Поле %1 нельзя перенести в рабочий список.").arg(name));
        Step step{Kind::Text, registerLayout.fields[from], listLayout.fields[to], nullptr};
        const FieldType a = step.from.type, b = step.to.type;
        if (a == FieldType::Character && b == FieldType::Character) {
            // Only the sex is lower-cased; other text keeps its letter case.
            step.bytes = field == F::Sex ? &tables.lower : &tables.same;
        } else if (a == FieldType::Date && b == FieldType::Date) {
            step.kind = Kind::Date;
        } else if (a == FieldType::Integer && b == FieldType::Integer) {
            step.kind = Kind::Integer;
        } else {
            return Status::failure(QStringLiteral("Поле %1 нельзя перенести в рабочий список.").arg(name));
        }
        rows.steps_.push_back(step);
    }
    return rows;
}

char WorkingListRows::listByte(char registerByte)
{
    // Lets a caller compare one byte of a register name with list text without writing the field.
    // The cast to unsigned keeps bytes above 127 from becoming negative indexes.
    return static_cast<char>(byteTables().same[static_cast<unsigned char>(registerByte)]);
}

void WorkingListRows::append(const char *record, QByteArray &rows) const
{
    // The old size marks where the new row begins. The data pointer is taken only after resize(),
    // which may move the buffer.
    const qsizetype at = rows.size();
    rows.resize(at + blank_.size());
    write(record, rows.data() + at);
}

void WorkingListRows::write(const char *record, char *row) const
{
    // The blank row has to come first: an integer without a value writes nothing, and would
    // otherwise show what the buffer held before.
    std::memcpy(row, blank_.constData(), size_t(blank_.size()));
    for (const Step &s : steps_)
        writeStep(s, record, row);
}

bool WorkingListRows::writeField(const char *record, QStringView listField, char *row) const
{
    const int step = stepOf(listField);
    if (step < 0)
        return false;
    writeStepAt(step, record, row);
    return true;
}

int WorkingListRows::stepOf(QStringView listField) const
{
    // Gives -1 for a field that is not copied from the register, such as CHK. Callers that write
    // many records look the step up once and then use writeStepAt().
    for (size_t i = 0; i < steps_.size(); ++i)
        if (listField.compare(steps_[i].to.name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void WorkingListRows::writeStepAt(int step, const char *record, char *row) const
{
    // The step must come from stepOf() and not be -1; it is not checked here. Only this one field
    // of the row is renewed, so the others may still belong to an earlier record.
    const Step &s = steps_[size_t(step)];
    // An integer without a value leaves the field as the empty row has it.
    std::memcpy(row + s.to.offset, blank_.constData() + s.to.offset, size_t(s.to.length));
    writeStep(s, record, row);
}

void WorkingListRows::writeStep(const Step &s, const char *record, char *row) const
{
    const char *src = record + s.from.offset;
    char *dst = row + s.to.offset;
    switch (s.kind) {
    case Kind::Text: {
        // Blanks and zero bytes are dropped at the end only. A name of 5 letters in a 60-byte
        // field gives 5 here, an empty field 0.
        int end = s.from.length;
        while (end > 0 && (src[end - 1] == ' ' || src[end - 1] == '\0'))
            --end;
        // Text longer than the list's field is cut to fit.
        const int n = std::min(end, s.to.length);
        if (s.bytes == &byteTables().same) {
            // Nearly every byte stays as it is: copied at once, then
            // the few that change are found and put right.
            std::memcpy(dst, src, size_t(n));
            // Each search resumes after the byte just replaced, over the dst + n - p bytes left,
            // and ends when memchr finds no more.
            for (unsigned char changed : byteTables().changing)
                for (char *p = dst; (p = static_cast<char *>(std::memchr(p, changed, size_t(dst + n - p))));)
                    *p++ = static_cast<char>(byteTables().same[changed]);
        } else {
            const auto &bytes = *s.bytes;
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<char>(bytes[static_cast<unsigned char>(src[i])]);
        }
        // Fills the whole remainder, so nothing of an earlier row stays behind a shorter text: 11
        // bytes in a field of 20 are followed by 9 blanks.
        std::memset(dst + n, ' ', size_t(s.to.length - n));
        break;
    }
    case Kind::Date: {
        // The usual case, eight digits of a real date from year 1000 on,
        // is written back as it is; anything else takes the long way.
        if (s.from.length == 8 && s.to.length == 8 && std::all_of(src, src + 8, isDigit) && src[0] != '0'
            && QDate::isValid(digits(src, 4), digits(src + 4, 2), digits(src + 6, 2))) {
            std::memcpy(dst, src, 8);
        } else {
            // A blank field comes here, and so does 20230230, which is eight digits but no real
            // day.
            dbf::codec::writeDate(row, s.to, dbf::codec::readDate(record, s.from));
        }
        break;
    }
    case Kind::Integer:
        // The value is read at the register's level and written at the list's, since the level
        // decides how an integer is stored. Without a value nothing is written, so both callers
        // put the blank field in place beforehand.
        if (const auto value = dbf::codec::readInteger(record, s.from, registerLevel_))
            (void)dbf::codec::writeInteger(row, s.to, listLevel_, *value);
        break;
    }
}

} // namespace talvis
