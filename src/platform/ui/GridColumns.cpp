/*
 * Measures what each column needs and sets the widths of the grid's shown columns. refit() adds up
 * the needs, then shares the width left in the viewport among the stretching columns. It runs on
 * construction and again from the event filter when the viewport is resized or the grid's font or
 * style changes. Nothing here watches for columns being shown or hidden, so whoever does that
 * calls refit() afterwards.
 */
#include "platform/ui/GridColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

namespace talvis {

GridColumns::GridColumns(QTableView &grid, QList<GridColumn> columns)
    : QObject(&grid), grid_(grid), gridObject_(&grid), viewport_(grid.viewport()), columns_(std::move(columns))
{
    // Two filters: the size that matters is the viewport's, while font and style changes are taken
    // from the grid itself.
    grid_.viewport()->installEventFilter(this);
    grid_.installEventFilter(this);
    refit();
}

int GridColumns::neededWidth(int column) const
{
    const GridColumn &c = columns_[column];
    // The header's own measure includes its margins and, when shown, the
    // sort indicator.
    const int title = grid_.horizontalHeader()->sectionSizeHint(column);
    const QStyle *style = grid_.style();
    const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid_) + 1) + 6;
    int content = grid_.fontMetrics().horizontalAdvance(c.sample) + cellMargin;
    // A column without a sample is measured as one holding a check box.
    if (c.sample.isEmpty())
        content = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &grid_) + cellMargin;
    // The designed width binds stretching columns only; for the others it plays no part.
    const int least = c.stretch ? c.width : 0;
    return std::max({title, content, least});
}

int GridColumns::neededGridWidth() const
{
    int width = 2 * grid_.frameWidth();
    if (grid_.verticalHeader()->isVisible()) {
        // Row numbers of a few hundred rows, whether or not the rows are in yet.
        const QHeaderView *rows = grid_.verticalHeader();
        width += std::max({rows->width(), rows->sizeHint().width(),
                           QFontMetrics(rows->font()).horizontalAdvance(QStringLiteral("999")) + 12});
    }
    // Counted whether or not the scroll bar is showing, so its appearance does not cut a column.
    width += grid_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_.verticalScrollBar());
    for (int i = 0; i < columns_.size(); ++i) {
        if (!grid_.isColumnHidden(i))
            width += neededWidth(i);
    }
    return width;
}

void GridColumns::refit()
{
    // The header has no sections until the grid has a model, and then there is nothing to set.
    const int count = std::min(int(columns_.size()), grid_.horizontalHeader()->count());
    int used = 0;
    int stretching = 0;
    for (int i = 0; i < count; ++i) {
        if (grid_.isColumnHidden(i))
            continue;
        used += neededWidth(i);
        if (columns_[i].stretch)
            ++stretching;
    }
    // Zero when the columns need more than the viewport has: they keep their needed widths and
    // none is squeezed.
    const int spare = std::max(0, grid_.viewport()->width() - used);
    int handedOut = 0;
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        if (grid_.isColumnHidden(i))
            continue;
        int width = neededWidth(i);
        if (columns_[i].stretch && stretching > 0) {
            // With 100 pixels to spare and three stretching columns the shares are 33, 33 and 34.
            ++seen;
            // The last stretching column takes the rounding remainder.
            const int share = seen == stretching ? spare - handedOut : spare / stretching;
            width += share;
            handedOut += share;
        }
        grid_.setColumnWidth(i, width);
    }
}

bool GridColumns::eventFilter(QObject *watched, QEvent *event)
{
    const bool resized = watched == viewport_ && event->type() == QEvent::Resize;
    const bool restyled =
        watched == gridObject_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange);
    if (resized || restyled)
        refit();
    return QObject::eventFilter(watched, event);
}

} // namespace talvis
