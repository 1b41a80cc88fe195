#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace talvis {

// A panel that folds down to its caption bar. Collapsed it shows only the
// caption button; expanded it takes its fixed expanded height.
class RollOut : public QWidget {
    Q_OBJECT
public:
    RollOut(const QString &caption, int expandedHeight, QWidget *parent = nullptr);

    // Where the folded-away controls live.
    QWidget *content() const { return content_; }
    QToolButton *captionButton() const { return caption_; }

    bool isCollapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);
    void collapse() { setCollapsed(true); }
    void expand() { setCollapsed(false); }
    int expandedHeight() const { return expandedHeight_; }

signals:
    void collapsedChanged(bool collapsed);

private:
    QToolButton *caption_;
    QWidget *content_;
    int expandedHeight_;
    bool collapsed_ = false;
};

} // namespace talvis
