#pragma once
// What a real paint of a grid shows: the viewport grabbed as an image and read cell by cell.

#include <QColor>
#include <QImage>
#include <map>

#include "platform/qt/grid_view.h"

namespace painttest {

// The colour that covers most of a cell (its background) in a real paint of the grid's viewport.
inline QColor PaintedBackground(DBGrid& grid, int row, int column)
{
    const QModelIndex index = grid.model()->index(row, column);
    grid.scrollTo(index);
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(index).adjusted(1, 1, -2, -2) & image.rect();
    std::map<QRgb, int> counts;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) ++counts[image.pixel(x, y)];
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    return counts.empty() ? QColor() : QColor(best->first);
}

}  // namespace painttest
