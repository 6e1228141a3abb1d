/*
 * Shows one recording as a picture above a row with its name, length and two buttons. setRecording
 * fills every part from the same record and keeps the bundle path, which the button handlers read
 * at click time, so a click acts on the recording set last. Until a path has been set, clicks do
 * nothing. The picture derives its height from the width the layout gives it, so a new image also
 * needs a new layout pass.
 */
#include "LastRecordingCard.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "RecordingLibrary/RecordingListModel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace orlentis {

// A picture scaled to the width it is given, its aspect kept, with rounded
// corners. It asks for no width of its own, so it never widens the panel.
class FittedPicture : public QWidget {
public:
    explicit FittedPicture(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Ignored lets the layout give any width; Fixed holds the height to what heightForWidth
        // answers.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setImage(const QImage& image)
    {
        m_image = image;
        // The height depends on the image's shape, so the layout must ask again; a repaint alone
        // would keep the old height.
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_image.isNull() || m_image.width() <= 0)
            return 0;
        // A 1920 x 1080 image given a width of 240 asks for 240 * 1080 / 1920 = 135.
        return int(std::lround(double(width) * m_image.height() / m_image.width()));
    }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitted again to the real size, which may differ from the height asked for: in 240 x 100,
        // a 1920 x 1080 image is drawn about 178 x 100 at the top left.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(0, 0, fitted.width(), fitted.height());
        QPainterPath clip;
        // The clip follows the drawn picture, not the widget, so the corners stay round when the
        // two differ.
        clip.addRoundedRect(target, 6, 6);
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

LastRecordingCard::LastRecordingCard(QWidget* parent)
    : QWidget(parent)
    , m_picture(new FittedPicture)
    , m_name(new MiddleElidedLabel)
    , m_duration(new QLabel)
    , m_edit(new QToolButton)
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
    // 10 points become 8.5, and 6 is the floor. A font sized in pixels reports -1 here and also
    // ends at 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    small.setStyleHint(QFont::Monospace);
    m_duration->setFont(small);
    useSecondaryStyle(m_duration);
    text->addWidget(m_duration);
    // The name gives up its width first: the buttons always show whole.
    row->addLayout(text, 1);
    // As wide as its word, leaving the name what room there is.
    m_edit->setText(tr("Edit"));
    m_edit->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_edit->setToolTip(tr("Open in the editor"));
    row->addWidget(m_edit);
    m_reveal->setIcon(symbolIcon(QStringLiteral("folder")));
    m_reveal->setToolTip(tr("Show in Folder"));
    m_reveal->setAutoRaise(true);
    row->addWidget(m_reveal);
    // Joining the card's layout makes the card the parent, and so the owner, of the widgets in the
    // row.
    layout->addLayout(row);
    connect(m_edit, &QToolButton::clicked, this, [this] {
        if (onEdit && !m_bundle.isEmpty())
            onEdit(m_bundle);
    });
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        if (onReveal && !m_bundle.isEmpty())
            onReveal(m_bundle);
    });
}

QWidget* LastRecordingCard::picture() const
{
    return m_picture;
}

QString LastRecordingCard::displayName(const QString& bundlePath)
{
    QString path = bundlePath;
    // With a trailing slash QFileInfo would see an empty file name; "/a/Take.x/" gives "Take". A
    // lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Only the last extension goes: "Recording 2026-03-14 at 09.00.00".
    return QFileInfo(path).completeBaseName();
}

void LastRecordingCard::setRecording(const LastRecording& recording)
{
    m_bundle = recording.bundlePath;
    m_name->setText(displayName(recording.bundlePath));
    // A thumbnail that is present but null counts as none.
    const bool pictured = recording.thumbnail.has_value() && !recording.thumbnail->isNull();
    m_picture->setImage(pictured ? *recording.thumbnail : QImage());
    // A hidden picture takes no room in the layout, so the row moves up.
    m_picture->setVisible(pictured);
    m_duration->setVisible(recording.duration.has_value());
    m_duration->setText(recording.duration ? RecordingListModel::durationText(*recording.duration) : QString());
}

} // namespace orlentis
