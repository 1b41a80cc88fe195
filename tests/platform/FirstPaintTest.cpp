#include "platform/ui/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvis {
namespace {

// Counts its own paints, so a test can tell what ran before the first one.
class PaintedWidget final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

TEST(FirstPaint, WorkRunsOnceAfterTheFirstPaintNotBefore)
{
    PaintedWidget widget;
    widget.resize(120, 80);
    QList<int> paintsSeen;
    afterFirstPaint(widget, [&] { paintsSeen.append(widget.paints); });

    // Calls queued at the show run before the window is drawn; the work does not.
    widget.show();
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        &widget, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    ASSERT_TRUE(queuedRan);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paintsSeen.isEmpty(); }, 5000));
    EXPECT_GE(paintsSeen.first(), 1);

    // Later paints do not run it again.
    widget.repaint();
    widget.update();
    QTest::qWait(20);
    EXPECT_EQ(paintsSeen.size(), 1);
}

TEST(FirstPaint, AWidgetNeverShownNeverRunsTheWorkAndDropsItWithItself)
{
    bool ran = false;
    QPointer<QObject> watch;
    {
        QWidget widget;
        afterFirstPaint(widget, [&] { ran = true; });
        ASSERT_EQ(widget.children().size(), 1);
        watch = widget.children().first();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
    }
    EXPECT_TRUE(watch.isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace talvis
