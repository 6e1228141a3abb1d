// Draws one recording of the library grid as a card: the picture (or a film
// placeholder, or a warning for a folder that cannot be opened) 140 points
// high with rounded corners, the duration badge once known, the name with an
// "Edited" badge, and the date.
#pragma once

#include <QStyledItemDelegate>

namespace orlentis {

class RecordingCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int cardWidth = 220;
    static constexpr int pictureHeight = 140;

    // What the picture of a bundle that cannot be opened says.
    static QString unreadableText();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlentis
