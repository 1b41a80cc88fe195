#include "cards/ui/DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace talvis::cards {

DateEdit::DateEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setInputMask(QStringLiteral("00.00.0000; "));

    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("calendarButton"));
    connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);

    popup_ = new QWidget(this, Qt::Popup);
    auto *layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(0, 0, 0, 0);
    calendar_ = new QCalendarWidget(popup_);
    calendar_->setGridVisible(true);
    layout->addWidget(calendar_);
    connect(calendar_, &QCalendarWidget::clicked, this, &DateEdit::calendarPicked);
    connect(calendar_, &QCalendarWidget::activated, this, &DateEdit::calendarPicked);
}

QDate DateEdit::date() const
{
    return QDate::fromString(text().trimmed(), displayFormat());
}

void DateEdit::setDate(const QDate &date)
{
    if (date.isValid()) {
        setText(date.toString(displayFormat()));
        lastGood_ = date;
    } else {
        setText(QString());
    }
}

bool DateEdit::isBlank() const
{
    return QString(text()).remove(u'.').trimmed().isEmpty();
}

void DateEdit::showCalendar()
{
    const QDate current = date();
    calendar_->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    popup_->adjustSize();
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void DateEdit::calendarPicked(const QDate &date)
{
    popup_->hide();
    setDate(date);
    setFocus(Qt::PopupFocusReason);
    emit editingFinished();
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!validating_ || event->reason() == Qt::PopupFocusReason
        || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (date().isValid()) {
        lastGood_ = date();
        return;
    }
    const QString typed = text();
    setDate(lastGood_);
    emit refused(typed);
}

} // namespace talvis::cards
