// The small views of the free-up-space page: the volume card with its used
// share bar, the orange note about folders that could not be read, and a
// one-line label that shortens its text to fit.
#pragma once

#include "DiskOps/VolumeSpace.h"

#include <QLabel>
#include <QWidget>

namespace orlentis {

// A thin capsule filled to a share of its width.
class SizeBar : public QWidget {
    Q_OBJECT

public:
    SizeBar(double fraction, int height, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }

    // 0 for a fraction at or below 0 or not a number, 1 above 1.
    static double clamped(double fraction);
    // What assistive technologies read: the unclamped share in whole percent,
    // halves rounded away from zero ("13 percent").
    static QString accessibilityText(double fraction);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    int m_height;
};

// The card showing the home folder's volume.
class VolumeBar : public QWidget {
    Q_OBJECT

public:
    explicit VolumeBar(const VolumeSpace& space, QWidget* parent = nullptr);

    // used ÷ total, dividing by 1 for totals below 2.
    static double usedFraction(const VolumeSpace& space);
    static QString capacityText(const VolumeSpace& space); // "X available of Y"
    // Empty when nothing is purgeable (always on Linux).
    static QString purgeableText(const VolumeSpace& space);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Says that some folders were out of reach: a lock and the message.
class FullDiskAccessNote : public QWidget {
    Q_OBJECT

public:
    explicit FullDiskAccessNote(const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of text shortened with "…" where `mode` says when it is too long.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
    Qt::TextElideMode m_mode;
};

// Rounded card backgrounds shared by the page's sections.
void paintCard(QWidget* widget, const QColor& fill, qreal radius = 10);
// The usual card fill: a step away from the window background, light or dark.
QColor cardFill(const QWidget* widget);

} // namespace orlentis
