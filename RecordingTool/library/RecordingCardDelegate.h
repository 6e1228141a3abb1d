// Draws one recording of the library grid as a card: the picture (or a film
// placeholder) 140 points high with rounded corners, the duration badge once
// known, the name with an "Edited" badge, and the date.
#pragma once

#include <QStyledItemDelegate>

namespace orlentis {

class RecordingCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int cardWidth = 220;
    static constexpr int pictureHeight = 140;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlentis
