#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace talvis::cards {

// A date field as the patient card has it: day.month.year typed over a digit
// mask, with a drop-down calendar. A click into a field not being typed in
// selects the whole date, so typing "05032013" or "05.03.2013" replaces it; a
// second click places the caret. A click never leaves the caret behind an
// unfilled position, where typing would be lost. The text may be anything the mask lets
// through, an impossible date included; date() is null for such a text and
// for an empty field. A validating field refuses an impossible text when it
// loses the focus and goes back to its last good date.
class DateEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DateEdit(QWidget *parent = nullptr);

    static QString displayFormat() { return QStringLiteral("dd.MM.yyyy"); }

    QDate date() const;
    void setDate(const QDate &date); // a null date empties the field
    // No digit typed at all.
    bool isBlank() const;

    void setValidating(bool on) { validating_ = on; }
    // A validating field with an impossible text goes back to its last good
    // date and reports refused(); false then.
    bool confirmText();
    bool isValidating() const { return validating_; }

    // Opens the calendar below the field (the drop-down button does this).
    void showCalendar();
    QCalendarWidget *calendar() const { return calendar_; }

signals:
    // A validating field refused text and showed its last good date again.
    void refused(const QString &text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void calendarPicked(const QDate &date);

    QWidget *popup_ = nullptr;
    QCalendarWidget *calendar_ = nullptr;
    QDate lastGood_;
    bool validating_ = false;
    bool edited_ = false; // typed in since the focus came
    bool allSelectedAtPress_ = false;
};

} // namespace talvis::cards
