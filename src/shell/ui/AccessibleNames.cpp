/*
 * Fills in what a screen reader announces for a finished widget tree. applyAccessibleNames() first
 * maps each labelled control to its label's text, then walks the controls, so it must run after
 * labels have their buddies and controls their tool tips.
 */
#include "shell/ui/AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextEdit>

namespace talvis {

namespace {

bool needsName(const QWidget *w)
{
    // A button with a caption is announced by that caption.
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text().isEmpty();
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractItemView *>(w)
           || qobject_cast<const QProgressBar *>(w) || qobject_cast<const QTextEdit *>(w);
}

QString withoutMnemonic(QString text)
{
    // "&&" is a literal ampersand, a single "&" marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // Literal ampersands are out of the way by now: "A && &B" ends as "A & B".
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

} // namespace

void applyAccessibleNames(QWidget *root)
{
    // When two labels share a buddy, the one visited later wins.
    QHash<const QWidget *, QString> labelled;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->buddy())
            labelled.insert(label->buddy(), withoutMnemonic(label->text()));

    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->accessibleName().isEmpty() || !needsName(w))
            continue;
        // Inner parts of composite controls (the edit inside a spin box or
        // combo box) are announced through their owner.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // value() gives an empty string for a control without a label, which leads on to the tool
        // tip.
        QString name = labelled.value(w);
        if (name.isEmpty())
            name = w->toolTip();
        if (!name.isEmpty())
            w->setAccessibleName(name);
    }
}

void describeLiveLabels(std::initializer_list<std::pair<QLabel *, QString>> labels)
{
    for (const auto &[label, purpose] : labels) {
        label->setAccessibleName(QString());
        label->setAccessibleDescription(purpose);
    }
}

} // namespace talvis
