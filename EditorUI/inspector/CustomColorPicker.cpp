// The inspector's colour well with its delayed commit.
#include "inspector/CustomColorPicker.h"

#include "OrlentisUI/KeyboardFocus.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orlentis {

// Gives nothing for a colour that cannot be committed; callers must check the result. Alpha is
// dropped: a half-transparent red comes back as opaque red.
std::optional<RGBA> rgbaFromColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Only an extended-range colour can lie outside 0…1; every other kind
    // converts into that range.
    for (float component : {color.redF(), color.greenF(), color.blueF()}) {
        // An out-of-range colour is refused and not clamped, so a red of 1.2 yields nothing
        // instead of a quietly different 1.0.
        if (component < 0 || component > 1)
            return std::nullopt;
    }
    const QColor srgb = color.toRgb();
    return RGBA(srgb.redF(), srgb.greenF(), srgb.blueF(), 1);
}

namespace {
constexpr int wellWidth = 44;
constexpr int wellHeight = 24;
} // namespace

CustomColorPicker::CustomColorPicker(std::function<void(const RGBA&)> commit, QWidget* parent)
    : QAbstractButton(parent)
    , m_commit(std::move(commit))
{
    setText(QStringLiteral("Custom Color"));
    setToolTip(QStringLiteral("Choose a color: click, or press Space or Return"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &CustomColorPicker::openDialog);
}

CustomColorPicker::~CustomColorPicker()
{
    // A waiting commit outlives the well on purpose; the dialog does not.
    if (m_dialog)
        m_dialog->deleteLater();
}

void CustomColorPicker::setColor(const std::optional<RGBA>& color)
{
    // A waiting draft is left alone and still wins in shownColor(), so an update from the edit
    // does not make the well flicker back during a pick.
    m_color = color;
    update();
}

QColor CustomColorPicker::shownColor() const
{
    if (m_draft)
        return *m_draft;
    if (m_color)
        return QColor::fromRgbF(float(m_color->red), float(m_color->green), float(m_color->blue), float(m_color->alpha));
    return QColor(Qt::white);
}

void CustomColorPicker::pick(const QColor& color)
{
    // The well shows the pick at once, while the commit waits for the timer.
    m_draft = color;
    update();
    // Deleting the earlier timer drops its commit, so each pick restarts the wait. Three picks in
    // quick succession end in one commit, with the third colour.
    if (m_pending)
        delete m_pending.data();
    // Not a child of the well: the commit is kept when the panel goes away.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; the delay is a promise to the user.
    timer->setTimerType(Qt::PreciseTimer);
    m_pending = timer;
    QPointer<CustomColorPicker> well(this);
    // The callback is copied into the lambda and the well is only watched, so the commit still
    // runs after the well is destroyed. Whatever the callback uses must therefore stay valid
    // without the well.
    connect(timer, &QTimer::timeout, timer, [timer, well, color, commit = m_commit] {
        // The timer is still emitting its signal here, so it must not be deleted directly.
        timer->deleteLater();
        if (well) {
            // Once the draft is gone the well falls back to the set colour, also when the pick is
            // refused below.
            well->m_draft.reset();
            well->update();
        }
        if (const std::optional<RGBA> rgba = rgbaFromColor(color); rgba && commit)
            commit(*rgba);
    });
    timer->start(commitDelay);
}

QSize CustomColorPicker::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {wellWidth + 8 + textWidth, std::max(wellHeight, fontMetrics().height())};
}

void CustomColorPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textBox(0, 0, width() - wellWidth - 8, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
    // The half-pixel inset lets the one-pixel outline fill whole pixels: a 43×23 path covers the
    // full 44×24 well.
    const QRectF well(width() - wellWidth + 0.5, (height() - wellHeight) / 2.0 + 0.5, wellWidth - 1, wellHeight - 1);
    QPainterPath path;
    path.addRoundedRect(well, 5, 5);
    QColor shown = shownColor();
    shown.setAlphaF(1);
    painter.fillPath(path, shown);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.25);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

void CustomColorPicker::openDialog()
{
    // A second click while the dialog is open brings it forward and does not open another.
    if (!m_dialog) {
        // The window owns the dialog, not the well, which is why the destructor has to remove it.
        m_dialog = new QColorDialog(shownColor(), window());
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        m_dialog->setWindowTitle(text());
        // This fires while the user is still trying colours, not only on acceptance, hence the
        // delay in pick().
        connect(m_dialog, &QColorDialog::currentColorChanged, this, &CustomColorPicker::pick);
    }
    m_dialog->show();
    m_dialog->raise();
}

} // namespace orlentis
