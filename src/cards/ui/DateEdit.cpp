/*
 * Wraps a masked line edit, a popup calendar and a fallback date into one field. Typed text is
 * judged when the focus leaves or confirmText is called, while a calendar pick is set directly and
 * announced through editingFinished. Press, release and focus handlers share two flags that decide
 * whether a click selects the whole date or places the caret.
 */
#include "cards/ui/DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace talvis::cards {

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent)
{
    setInputMask(QStringLiteral("00.00.0000; "));

    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("calendarButton"));
    connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);
    // textEdited fires for the user's typing but not for setText, so setDate does not mark the
    // field as edited.
    connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });

    popup_ = new QWidget(this, Qt::Popup);
    auto *layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(0, 0, 0, 0);
    calendar_ = new QCalendarWidget(popup_);
    calendar_->setGridVisible(true);
    layout->addWidget(calendar_);
    connect(calendar_, &QCalendarWidget::clicked, this, &DateEdit::calendarPicked);
    connect(calendar_, &QCalendarWidget::activated, this, &DateEdit::calendarPicked);
}

// An impossible date such as "31.02.2024" parses to a null date.
QDate DateEdit::date() const { return QDate::fromString(text().trimmed(), displayFormat()); }

void DateEdit::setDate(const QDate &date)
{
    if (date.isValid()) {
        setText(date.toString(displayFormat()));
        // Emptying the field leaves this untouched, so confirmText can still bring the earlier
        // date back.
        lastGood_ = date;
    } else {
        setText(QString());
    }
}

bool DateEdit::isBlank() const { return QString(text()).remove(u'.').trimmed().isEmpty(); }

void DateEdit::showCalendar()
{
    const QDate current = date();
    calendar_->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    popup_->adjustSize();
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    // This reason is one focusOutEvent lets pass, so opening the calendar does not refuse a
    // half-typed date.
    calendar_->setFocus(Qt::PopupFocusReason);
}

void DateEdit::calendarPicked(const QDate &date)
{
    popup_->hide();
    setDate(date);
    setFocus(Qt::PopupFocusReason);
    // setText does not emit this, so listeners learn of the pick only from here.
    emit editingFinished();
}

void DateEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    edited_ = false;
}

void DateEdit::mousePressEvent(QMouseEvent *event)
{
    // Read before the base handler, which moves the caret and drops the selection.
    allSelectedAtPress_ = selectionStart() == 0 && selectionLength() == displayText().size();
    QLineEdit::mousePressEvent(event);
}

void DateEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || hasSelectedText()) // a drag selected on purpose
        return;
    // The caret of the click would make typing overwrite the date from the
    // middle; the whole date is what a person means to replace.
    if (!edited_ && !allSelectedAtPress_) {
        selectAll();
        return;
    }
    // The first unfilled digit position: typing further right would land
    // nowhere.
    const QString shown = displayText();
    // With "05.0 .    " a click at position 8 goes back to 4; a caret before the first gap stays.
    for (int i = 0; i < shown.size() && i < cursorPosition(); ++i) {
        if (shown.at(i) == u' ') {
            setCursorPosition(i);
            break;
        }
    }
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!validating_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    (void)confirmText();
}

bool DateEdit::confirmText()
{
    if (!validating_)
        return true;
    // An empty field fails this test too and gets the last good date back.
    if (date().isValid()) {
        lastGood_ = date();
        return true;
    }
    // Copied first, because setDate overwrites the text the signal reports. With no good date so
    // far, setDate empties the field.
    const QString typed = text();
    setDate(lastGood_);
    emit refused(typed);
    return false;
}

} // namespace talvis::cards
