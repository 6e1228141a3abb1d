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

    static constexpr int pictureHeight = 140;

    // Wide enough for a recording's own name ("Recording 2024-03-03 at
    // 03.03.17") with its "Edited" badge in `font`, within the grid's 200 to
    // 280 points.
    static int cardWidth(const QFont& font);
    // The name as the title row shows it on a card `cardWidth` wide: whole
    // when it fits beside the badge, else shortened in the middle.
    static QString titleText(const QString& name, const QFont& font, bool edited, int cardWidth);

    // What the picture of a bundle that cannot be opened says.
    static QString unreadableText();
    // On the picture of a recording that never got one.
    static QString noPictureText();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlentis
