/*
 * Shows the latest recording as a small card with picture, name and length, and hands clicks to
 * its owner. setRecording() fills the card and remembers the bundle path, which the two buttons
 * pass to onEdit and onReveal. Until it has been called with a path, the buttons do nothing.
 */
#include "recorder/LastRecordingCard.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "library/RecordingListModel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {
namespace {

constexpr int pictureWidth = 240;

// Scales to the given width and keeps the proportions: 1920 × 1080 at width 240 becomes 240 × 135.
QPixmap roundedPicture(const QImage& image, int width)
{
    const QImage scaled = image.scaledToWidth(width, Qt::SmoothTransformation);
    QPixmap pixmap(scaled.size());
    // A new pixmap has undefined contents, which would show in the corners the clip leaves
    // unpainted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(pixmap.rect()), 6, 6);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, scaled);
    return pixmap;
}

} // namespace

LastRecordingCard::LastRecordingCard(QWidget* parent)
    : QWidget(parent)
    , m_picture(new QLabel)
    , m_name(new QLabel)
    , m_duration(new QLabel)
    , m_edit(new QPushButton(tr("Edit")))
    , m_reveal(new QToolButton)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_picture);
    auto* row = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_name);
    QFont small = m_duration->font();
    // A 10 point font becomes 8.5. The floor of 6 also covers a font sized in pixels, whose point
    // size reads as -1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    small.setStyleHint(QFont::Monospace);
    m_duration->setFont(small);
    useSecondaryStyle(m_duration);
    text->addWidget(m_duration);
    row->addLayout(text, 1);
    m_edit->setToolTip(tr("Open in the editor"));
    row->addWidget(m_edit);
    m_reveal->setIcon(symbolIcon(QStringLiteral("folder")));
    m_reveal->setToolTip(tr("Show in Folder"));
    m_reveal->setAutoRaise(true);
    row->addWidget(m_reveal);
    layout->addLayout(row);
    // The callback and the path are looked up at the click, so the owner may set onEdit after
    // building the card.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (onEdit && !m_bundle.isEmpty())
            onEdit(m_bundle);
    });
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        if (onReveal && !m_bundle.isEmpty())
            onReveal(m_bundle);
    });
}

QString LastRecordingCard::displayName(const QString& bundlePath)
{
    QString path = bundlePath;
    // With a trailing slash QFileInfo would find an empty file name. A lone "/" is left as it is.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Only the last extension goes: "Recording 2026-03-14 at 09.00.00".
    return QFileInfo(path).completeBaseName();
}

void LastRecordingCard::setRecording(const RecorderModel::LastRecording& recording)
{
    m_bundle = recording.bundlePath;
    m_name->setText(displayName(recording.bundlePath));
    m_picture->setVisible(recording.thumbnail.has_value() && !recording.thumbnail->isNull());
    // Asks whether the picture would show inside the card. Plain isVisible() is false while the
    // card itself is not on the screen, and the picture would then be skipped.
    if (m_picture->isVisibleTo(this))
        m_picture->setPixmap(roundedPicture(*recording.thumbnail, pictureWidth));
    m_duration->setVisible(recording.duration.has_value());
    m_duration->setText(recording.duration ? RecordingListModel::durationText(*recording.duration) : QString());
}

} // namespace orlentis
