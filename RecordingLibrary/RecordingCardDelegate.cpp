/*
 * Measures and paints the cards of the recording grid. sizeHint and paint work from the same
 * scaled fonts, pictureHeight and spacing, so the height reserved for a cell matches the rows
 * drawn in it. The font helpers derive their sizes from the view's own font, and cardWidth and
 * titleText share badgeWidth, so room for the badge is reckoned alike when a card is sized and
 * when its name is shortened. paint reads the recording through the model's roles and works from
 * back to front: picture, duration badge, outline, title row, date, focus ring.
 */
#include "RecordingCardDelegate.h"

#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/Symbols.h"
#include "RecordingLibrary/RecordingListModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orlentis {
namespace {

constexpr int spacing = 6;
constexpr int radius = 8;
constexpr int inset = 4; // between the cell and the card, left and right

QFont scaled(QFont font, double scale, QFont::Weight weight)
{
    // Scales the point size, which Qt reports as -1 for a font set in pixels, so the base font
    // must be one set in points.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

// The callout size of the title row, against the 13-point body text.
QFont titleFontFor(const QFont& font)
{
    return scaled(font, 12.0 / 13.0, QFont::Medium);
}

// The "Edited" badge beside the title, its text and its size.
QFont badgeFontFor(const QFont& font)
{
    return scaled(font, 0.75, QFont::DemiBold);
}

QString badgeText()
{
    return RecordingCardDelegate::tr("Edited");
}

int badgeWidth(const QFont& font)
{
    // The 10 is padding inside the badge, 5 on each side of its text; spacing is the gap between
    // name and badge, which paint takes off again to get the badge's own width.
    return QFontMetrics(badgeFontFor(font)).horizontalAdvance(badgeText()) + 10 + spacing;
}

} // namespace

int RecordingCardDelegate::cardWidth(const QFont& font)
{
    const QFontMetrics title(titleFontFor(font));
    // The badge is counted whether or not a recording is edited, so the width depends on the font
    // alone. If 310 is wanted, the clamp gives 280 and titleText shortens the names that no longer
    // fit.
    const int wanted = title.horizontalAdvance(QStringLiteral("Recording 0000-00-00 at 00.00.00")) + badgeWidth(font) + 2 * inset + 2;
    return std::clamp(wanted, 200, 280);
}

QString RecordingCardDelegate::titleText(const QString& name, const QFont& font, bool edited, int cardWidth)
{
    // cardWidth is the full cell width, so the inset on both sides comes off first. At 240 with a
    // badge taking 50, 182 remains for the name; without a badge, 232.
    const int room = cardWidth - 2 * inset - (edited ? badgeWidth(font) : 0);
    return QFontMetrics(titleFontFor(font)).elidedText(name, Qt::ElideMiddle, room);
}

QString RecordingCardDelegate::unreadableText()
{
    return tr("Can't be opened");
}

QString RecordingCardDelegate::noPictureText()
{
    return tr("No picture");
}

QSize RecordingCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics title(titleFontFor(option.font));
    const QFontMetrics caption(scaled(option.font, 0.85, QFont::Normal));
    // The terms follow paint from top to bottom; the last 4 are the 2 that paint leaves free above
    // the card and the 2 below it.
    return QSize(cardWidth(option.font), pictureHeight + spacing + title.height() + spacing + caption.height() + 4);
}

void RecordingCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(inset, 2, -inset, -2);
    const QRectF picture(card.left(), card.top(), card.width(), pictureHeight);
    const QPalette& palette = option.palette;

    // The picture, filling its frame with its aspect kept.
    QPainterPath clip;
    clip.addRoundedRect(picture, radius, radius);
    // The inner save confines the clip to the picture: the matching restore after the three cases
    // drops it, so the badge, outline and text are drawn unclipped.
    painter->save();
    painter->setClipPath(clip);
    const QVariant thumbnail = index.data(RecordingListModel::ThumbnailRole);
    // The order of the cases matters: a thumbnail wins over a problem, and a problem over the film
    // placeholder.
    if (thumbnail.isValid()) {
        const QImage image = thumbnail.value<QImage>();
        // Expanding scales by the larger of the two ratios, so no gap is left. An image of 400 by
        // 200 in a frame of 232 by 140 becomes 280 by 140; centred, it sticks out 24 on the left
        // and right, which the clip cuts off.
        const QSizeF fill = QSizeF(image.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(picture.center().x() - fill.width() / 2, picture.center().y() - fill.height() / 2, fill.width(),
            fill.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    } else if (index.data(RecordingListModel::ProblemRole).isValid()) {
        // A folder that is no readable recording says so on its picture;
        // the reason is the card's tooltip.
        const QColor warning(255, 149, 0);
        QColor fill = warning;
        fill.setAlphaF(0.15);
        painter->fillRect(picture, fill);
        const QFont font = scaled(option.font, 0.85, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        // Centres symbol, gap and text as one block. With a text height of 14 the block is 28 + 6
        // + 14 = 48 high and starts 24 above the middle.
        const double top = picture.center().y() - (28 + spacing + metrics.height()) / 2;
        symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), warning)
            .paint(painter, QRectF(picture.center().x() - 14, top, 28, 28).toRect());
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::WindowText));
        painter->drawText(QRectF(picture.left(), top + 28 + spacing, picture.width(), metrics.height()), Qt::AlignCenter,
            unreadableText());
    } else {
        QColor placeholder = palette.color(QPalette::WindowText);
        placeholder.setAlphaF(0.15);
        painter->fillRect(picture, placeholder);
        const QIcon film = symbolIcon(QStringLiteral("film"), palette.color(QPalette::PlaceholderText));
        const bool noPicture = index.data(RecordingListModel::NoPictureRole).toBool();
        // A recording that never got a picture says so where its picture would be.
        const QFont font = scaled(option.font, 0.85, QFont::DemiBold);
        // With the text below it, the symbol moves up so that both are centred together; alone, it
        // sits half its 28 points above the middle.
        const double top = noPicture ? picture.center().y() - (28 + spacing + QFontMetricsF(font).height()) / 2
                                     : picture.center().y() - 14;
        film.paint(painter, QRectF(picture.center().x() - 14, top, 28, 28).toRect());
        if (noPicture) {
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::WindowText));
            painter->drawText(QRectF(picture.left(), top + 28 + spacing, picture.width(), QFontMetricsF(font).height()),
                Qt::AlignCenter, noPictureText());
        }
    }
    painter->restore();

    // The duration badge, inset 6 points from the bottom-right corner.
    const QVariant duration = index.data(RecordingListModel::DurationTextRole);
    // Invalid until a length has been measured, in which case the card has no duration badge.
    if (duration.isValid()) {
        QFont font = scaled(option.font, 0.85, QFont::Medium);
        font.setStyleHint(QFont::Monospace);
        const QFontMetrics metrics(font);
        const QString text = duration.toString();
        // Leaves 6 on each side of the text and 2 above and below; the corner radius of half the
        // height gives round ends.
        const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        const QRectF badge(picture.right() - 6 - size.width(), picture.bottom() - 6 - size.height(), size.width(), size.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 153));
        painter->drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
    }

    // The outline: the accent while the pointer is over the card.
    const bool hovering = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    QColor outline = palette.color(QPalette::WindowText);
    outline.setAlphaF(0.1);
    const double width = (hovering || selected) ? 2 : 1;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen((hovering || selected) ? palette.color(QPalette::Highlight) : outline, width));
    // A pen is centred on its path, so the rectangle shrinks by half the pen width on each side.
    // At width 2 that is 1, which keeps the whole stroke inside the picture's frame.
    painter->drawRoundedRect(picture.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius, radius);

    // The title row and the date.
    const QFont titleFont = titleFontFor(option.font);
    const QFontMetrics titleMetrics(titleFont);
    double y = picture.bottom() + spacing;
    const bool isEdited = index.data(RecordingListModel::EditedRole).toBool();
    // The local variable hides the helper of the same name, hence the qualified call. A width of 0
    // also means that no badge is drawn below.
    const double badgeWidth = isEdited ? orlentis::badgeWidth(option.font) : 0;
    const QString edited = badgeText();
    const QFont badgeFont = badgeFontFor(option.font);
    const QFontMetrics badgeMetrics(badgeFont);
    // titleText takes off the inset itself, so the inset already missing from card is added back;
    // otherwise it would be subtracted twice.
    const QString name
        = titleText(index.data(Qt::DisplayRole).toString(), option.font, isEdited, card.width() + 2 * inset);
    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::WindowText));
    // Only as wide as the shortened name, not the whole row, because the badge is placed from this
    // rectangle's right edge.
    const QRectF nameRect(card.left(), y, titleMetrics.horizontalAdvance(name), titleMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (badgeWidth > 0) {
        QColor accent = palette.color(QPalette::Highlight);
        // Centres the badge on the title row: with a title height of 16 and a badge text height of
        // 12, the badge is 14 high and starts 1 below the row's top.
        const QRectF badge(nameRect.right() + spacing, y + (titleMetrics.height() - badgeMetrics.height() - 2) / 2.0,
            badgeWidth - spacing, badgeMetrics.height() + 2);
        QColor fill = accent;
        fill.setAlphaF(0.15);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter->setFont(badgeFont);
        painter->setPen(accent);
        painter->drawText(badge, Qt::AlignCenter, edited);
    }
    y += titleMetrics.height() + spacing;
    const QFont captionFont = scaled(option.font, 0.85, QFont::Normal);
    painter->setFont(captionFont);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawText(QRectF(card.left(), y, card.width(), QFontMetrics(captionFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
        index.data(RecordingListModel::DateTextRole).toString());
    // Around the whole card, apart from the chosen card's outline, while
    // the grid has the focus on it.
    paintFocusRing(*painter, option, QRectF(option.rect).adjusted(1, 0, -1, 0), radius + 2);
    painter->restore();
}

} // namespace orlentis
