// Every window and page, opened with sample data, shows each text whole and
// has no two visible sibling widgets on top of each other, at the scale the
// process runs with (1) and, in a child process, at 1.5.
#include "support/WindowGallery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Names a widget for a report by its object name, or its class name if it has none, prefixed by
// the nearest named ancestor inside the window. A label lbName in a group grpData of window card
// gives "card: grpData/lbName".
QString where(const QString &window, const QWidget *w)
{
    QString path = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            path = p->objectName() + u'/' + path;
            break;
        }
    }
    return window + QStringLiteral(": ") + path;
}

// Turns a caption with mnemonic marks into the text that is drawn, so that its width can be
// measured.
QString plain(QString text)
{
    // "&0 Настройки" shows as "0 Настройки" with an underline.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // Doubled ampersands are already parked as \x01, so only the mnemonic marks go here: "A && &B"
    // becomes "A & B".
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The widest line of text in font.
int textWidth(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Texts cut by their widget, one entry each.
QStringList cutTexts(const QString &window, QWidget &root)
{
    // Walks all descendants of the window and compares the room each text needs with the room its
    // widget has. What is measured depends on the widget type, because styles place the text of
    // labels, buttons, titles and headers differently.
    QStringList problems;
    const auto complain = [&](const QWidget *w, const QString &text, QSize needed) {
        problems << QStringLiteral("%1 «%2» needs %3×%4, has %5×%6")
                        .arg(where(window, w), text.left(40))
                        .arg(needed.width())
                        .arg(needed.height())
                        .arg(w->width())
                        .arg(w->height());
    };
    for (QWidget *w : root.findChildren<QWidget *>()) {
        // isVisible() is also false when an ancestor is hidden, so pages that are not in front are
        // passed over. Child windows have a layout of their own and are not part of this one.
        if (!w->isVisible() || w->isWindow())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label showing a picture or an animation has no text to cut.
            if (label->text().trimmed().isEmpty() || label->movie() || !label->pixmap().isNull())
                continue;
            const QRect room = label->contentsRect();
            // Wrapped text adapts to the width given, so only the height can fall short: text that
            // takes three lines at the current width is reported if the label is two lines high.
            if (label->wordWrap()) {
                const int height = label->heightForWidth(label->width());
                if (height > label->height())
                    complain(label, label->text(), {label->width(), height});
            } else {
                const QSize needed = label->sizeHint();
                if (needed.width() > label->width() || needed.height() > label->height())
                    complain(label, label->text(), needed);
            }
            (void)room;
        } else if (auto *box = qobject_cast<QCheckBox *>(w); box && !box->text().isEmpty()) {
            // The size hint includes the indicator and its gap, so comparing widths covers more
            // than the bare text.
            if (box->sizeHint().width() > box->width())
                complain(box, box->text(), box->sizeHint());
        } else if (auto *radio = qobject_cast<QRadioButton *>(w); radio && !radio->text().isEmpty()) {
            if (radio->sizeHint().width() > radio->width())
                complain(radio, radio->text(), radio->sizeHint());
        } else if (auto *button = qobject_cast<QPushButton *>(w); button && !button->text().isEmpty()) {
            // The text is drawn inside the style's contents rectangle.
            QStyleOptionButton option;
            // initFrom() fills in the state and palette the style looks at; the rectangle is then
            // set to the whole button, from which the style takes off its frame and margins.
            option.initFrom(button);
            option.rect = button->rect();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics(button->font());
            // An icon takes its own width plus 4 pixels of gap: a 60 pixel text with a 16 pixel
            // icon needs 80.
            const int needed = textWidth(metrics, plain(button->text()))
                               + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            if (needed > room.width() || metrics.height() > room.height())
                complain(button, button->text(), {needed, metrics.height()});
        } else if (auto *group = qobject_cast<QGroupBox *>(w); group && !group->title().isEmpty()) {
            // 8 pixels are added to the title for the space around it. The height is not checked
            // for a group, hence the 0 in the report.
            const int needed = QFontMetrics(group->font()).horizontalAdvance(plain(group->title())) + 8;
            if (needed > group->width())
                complain(group, group->title(), {needed, 0});
        } else if (auto *grid = qobject_cast<QTableView *>(w)) {
            QHeaderView *header = grid->horizontalHeader();
            if (!header->isVisible())
                continue;
            // Every shown column title is compared with its own section, as one narrow column can
            // cut its title while the header as a whole is wide enough.
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                if (header->sectionSizeHint(column) > header->sectionSize(column))
                    complain(header, grid->model()->headerData(column, Qt::Horizontal).toString(),
                             {header->sectionSizeHint(column), header->height()});
            }
        }
    }
    return problems;
}

// Visible sibling widgets that cover each other.
QStringList overlaps(const QString &window, QWidget &root)
{
    // Takes the window and each descendant in turn as a parent and compares its direct children
    // only. Siblings share one coordinate system, so their geometry() rectangles can be compared
    // without mapping.
    QStringList problems;
    QList<QWidget *> parents{&root};
    parents += root.findChildren<QWidget *>();
    for (QWidget *parent : parents) {
        if (!parent->isVisible())
            continue;
        QList<QWidget *> shown;
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            // Dialogs and popups may be children of a widget but lie above it on purpose, so
            // windows are left out.
            if (w && w->isVisible() && !w->isWindow())
                shown << w;
        }
        for (int i = 0; i < shown.size(); ++i) {
            for (int j = i + 1; j < shown.size(); ++j) {
                // Starting j after i reports each pair once. Widgets that merely touch do not
                // intersect: one at x 0 with width 100 ends at pixel 99, and its neighbour starts
                // at 100.
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    problems << QStringLiteral("%1 covers %2").arg(where(window, shown[i]), where(window, shown[j]));
            }
        }
    }
    return problems;
}

} // namespace

TEST(WindowLayout, EveryTextWholeAndNoSiblingsOverlap)
{
    QStringList seen;
    QStringList problems;
    // Problems are gathered over all windows and checked once at the end, so one run lists
    // everything that is wrong.
    talvis::test::showEveryWindow([&](const QString &name, QWidget &window) {
        seen << name;
        problems += cutTexts(name, window);
        problems += overlaps(name, window);
    });
    const QStringList expected = {
        "main-list",          "main-measurements",      "main-measurements-folds", "main-smallest",
        "main-filters",       "main-settings",          "column-chooser",          "card",
        "wizard-welcome",     "wizard-step-1-boy",      "wizard-step-2-boy",       "wizard-step-3-boy",
        "wizard-step-4-boy",  "wizard-conclusion-boy",  "wizard-step-1-girl",      "wizard-step-2-girl",
        "wizard-step-3-girl", "wizard-conclusion-girl", "message-warning",         "message-question",
    };
    // The names are compared in order as well. Without this check a window that is no longer shown
    // would count as having no problems.
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(problems.isEmpty()) << "scale " << qgetenv("QT_SCALE_FACTOR").toStdString() << ":\n"
                                    << problems.join(u'\n').toStdString();
}

// The same check in a child process of this program at one and a half
// times the scale (Qt takes the factor only before the application starts).
TEST(WindowLayout, AtOneAndAHalfTimesTheScale)
{
    // The child inherits this variable, so it cannot start a child of its own. The test is also
    // skipped when the whole program is run with a scale factor set.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "already the child";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Both output streams are joined, so a failure below prints the child's messages in one piece.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowLayout.EveryTextWholeAndNoSiblingsOverlap")});
    // Five minutes at most, after which the test fails instead of hanging.
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough: a filter that matches nothing also ends with 0. The summary
    // line proves that the one test really ran, so renaming that test means changing the filter
    // too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
