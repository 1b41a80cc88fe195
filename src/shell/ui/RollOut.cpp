/*
 * Stacks a caption button over a content widget and folds the panel by switching between two fixed
 * heights. Clicks and callers both go through setCollapsed, which keeps flag, arrow, visibility
 * and height in step.
 */
#include "shell/ui/RollOut.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace talvis {

RollOut::RollOut(const QString &caption, int expandedHeight, QWidget *parent)
    : QWidget(parent), caption_(new QToolButton(this)), content_(new QWidget(this)), expandedHeight_(expandedHeight)
{
    caption_->setObjectName(QStringLiteral("rollCaption"));
    caption_->setText(caption);
    caption_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    caption_->setAutoRaise(true);
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_->setObjectName(QStringLiteral("rollContent"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(content_, 1);

    connect(caption_, &QToolButton::clicked, this, [this] { setCollapsed(!collapsed_); });
    // The flag starts false, so this call emits collapsedChanged before a caller can connect; read
    // the starting state from isCollapsed().
    setCollapsed(true);
}

void RollOut::setCollapsed(bool collapsed)
{
    const bool changed = collapsed != collapsed_;
    collapsed_ = collapsed;
    content_->setVisible(!collapsed);
    caption_->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    // Expanded, 100 designed against 22 caption plus 90 content gives 112. Repeating the same
    // state measures again without a signal.
    if (collapsed)
        setFixedHeight(caption_->sizeHint().height());
    else // the designed height, or more where the fonts need it
        setFixedHeight(std::max(expandedHeight_, caption_->sizeHint().height() + content_->minimumSizeHint().height()));
    if (changed)
        emit collapsedChanged(collapsed);
}

} // namespace talvis
