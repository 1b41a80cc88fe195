/*
 * Watches a widget through an event filter and hands the work to the event loop at the first paint
 * event. The watcher is the widget's child, so it needs no other owner.
 */
#include "platform/ui/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace talvis {

namespace {

class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget &widget, std::function<void()> work)
        : QObject(&widget), widget_(&widget), work_(std::move(work))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            // Removed at once, because work_ is moved out below and a second paint must not post
            // it again.
            widget_->removeEventFilter(this);
            // Queued: the frame being painted reaches the screen first.
            QTimer::singleShot(0, widget_, std::move(work_));
            // Not a plain delete: this object's own eventFilter is still running.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> work_;
};

} // namespace

void afterFirstPaint(QWidget &widget, std::function<void()> work) { new FirstPaintWatch(widget, std::move(work)); }

} // namespace talvis
