// The Background panel.
#include "inspector/BackgroundPanel.h"

#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/Symbols.h"
#include "EditorUI/presets/PresetMenu.h"
#include "inspector/PresetMenus.h"
#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "inspector/CustomColorPicker.h"
#include "inspector/InspectorSegments.h"
#include "inspector/InspectorTexts.h"
#include "inspector/WallpaperLibrary.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

namespace orlentis {

namespace {

using Fill = Background::Fill;
// Used both for the column stretches and for placing items: item 5 goes to row 5 / 4 = 1, column 5
// % 4 = 1.
constexpr int gridColumns = 4;
// Width kept free on every side of a tile or swatch. The focus ring's corner radius is the
// picture's 8 plus this band, 11 in all, so that the two outlines run parallel.
constexpr double focusBand = 3;

QColor qColor(const RGBA& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// A pen is centred on the path it strokes, so the box is drawn in by half the pen's width to keep
// the ring from spilling out: 1.25 for the chosen one's 2.5, 0.5 for the faint outline of the
// others.
void drawRing(QPainter& painter, const QRectF& box, bool selected, const QPalette& palette)
{
    const double width = selected ? 2.5 : 1;
    QColor colour = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText);
    if (!selected)
        colour.setAlphaF(0.12);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 8, 8);
}

// A wallpaper's thumbnail filling a 44-point tile.
class WallpaperTile : public QAbstractButton {
public:
    WallpaperTile(const WallpaperLibrary::Wallpaper& wallpaper, QWidget* parent)
        : QAbstractButton(parent)
        , m_thumbnail(wallpaper.thumbnail)
    {
        // A click toggles a checkable button by itself, so the mark is put right afterwards by
        // BackgroundPanel::refresh(), which derives it from the edit.
        setCheckable(true);
        setToolTip(wallpaper.name);
        setAccessibleName(wallpaper.name);
        setFixedHeight(44);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A band around the picture for the focus ring, apart from the
        // chosen one's outline.
        const QRectF box = QRectF(rect()).adjusted(focusBand, focusBand, -focusBand, -focusBand);
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        painter.setClipPath(clip);
        if (!m_thumbnail.isNull()) {
            // Scaled to fill: the picture's middle, cut to the tile's shape.
            const QSizeF picture = QSizeF(m_thumbnail.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            // A 1600 by 900 picture in a box 60 wide and 38 high is scaled to about 67.6 by 38;
            // centred, it loses some 3.8 on the left and on the right to the clip path.
            painter.drawImage(QRectF(box.center() - QPointF(picture.width() / 2, picture.height() / 2), picture), m_thumbnail);
        }
        // The clip has to go before the rings are drawn: the focus ring lies in the band outside
        // the rounded box and would be cut away.
        painter.setClipping(false);
        drawRing(painter, box, isChecked(), palette());
        paintFocusRing(painter, this, QRectF(rect()), 8 + focusBand);
    }

private:
    QImage m_thumbnail;
};

// A square of a fill's colours with its name below.
class Swatch : public QAbstractButton {
public:
    Swatch(const QString& name, Fill fill, QWidget* parent)
        : QAbstractButton(parent)
        , m_fill(std::move(fill))
    {
        setText(name);
        setToolTip(name);
        setAccessibleName(name);
        setCheckable(true);
        setMinimumWidth(10);
        // As tall as its width and the name below: the layouts ask
        // heightForWidth() for the width they give it.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
    }
    const Fill& fill() const { return m_fill; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width + 4 + QFontMetrics(labelFont()).height(); }
    QSize sizeHint() const override { return {56, heightForWidth(56)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A band around the square for the focus ring, apart from the chosen
        // one's outline.
        const double side
            = std::min<double>(width(), height() - 4 - QFontMetrics(labelFont()).height()) - 2 * focusBand;
        const QRectF square((width() - side) / 2, focusBand, side, side);
        QPainterPath path;
        path.addRoundedRect(square, 8, 8);
        painter.fillPath(path, brush(square));
        // The fill that stands for no background has no colour to show, so a slashed circle is set
        // in the middle at 45% of the side, 22.5 for a side of 50 before rounding to whole pixels.
        if (m_fill.kind == Fill::Kind::none) {
            const QIcon slash = symbolIcon(QStringLiteral("slash.circle"), palette().color(QPalette::PlaceholderText));
            const double icon = side * 0.45;
            slash.paint(&painter, QRectF(square.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)).toRect());
        }
        drawRing(painter, square, isChecked(), palette());
        painter.setFont(labelFont());
        QColor text = palette().color(isChecked() ? QPalette::WindowText : QPalette::PlaceholderText);
        painter.setPen(text);
        const QRectF label(0, square.bottom() + 4, width(), height() - square.bottom() - 4);
        // Names wider than the swatch are shortened at the end; the tooltip still gives them in
        // full.
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
            QFontMetrics(labelFont()).elidedText(this->text(), Qt::ElideRight, width()));
        paintFocusRing(painter, this, square.adjusted(-focusBand, -focusBand, focusBand, focusBand), 8 + focusBand);
    }

private:
    // Measuring and painting both take the font from here, so the height reserved for the name is
    // that of the text drawn.
    QFont labelFont() const
    {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        return small;
    }

    // Solid and gradient fills return from within the switch. An image or no fill falls through to
    // a faint tint of the palette's text colour, which follows a light or dark theme.
    QBrush brush(const QRectF& square) const
    {
        switch (m_fill.kind) {
        case Fill::Kind::solid:
            return qColor(m_fill.color);
        case Fill::Kind::gradient: {
            // 0° runs left to right, 90° bottom to top; y grows downward here.
            const double t = m_fill.angle * M_PI / 180;
            // Both points lie half a unit from the centre of a unit square, on opposite sides. At
            // 0° they are (0, 0.5) and (1, 0.5), at 90° (0.5, 1) and (0.5, 0). At 45° they are
            // about (0.15, 0.85) and (0.85, 0.15), short of the corners, where the end colours
            // simply continue.
            const QPointF start(0.5 - 0.5 * std::cos(t), 0.5 + 0.5 * std::sin(t));
            const QPointF end(0.5 + 0.5 * std::cos(t), 0.5 - 0.5 * std::sin(t));
            auto map = [&](QPointF p) { return QPointF(square.left() + p.x() * square.width(), square.top() + p.y() * square.height()); };
            QLinearGradient gradient(map(start), map(end));
            gradient.setColorAt(0, qColor(m_fill.color));
            gradient.setColorAt(1, qColor(m_fill.endColor));
            return gradient;
        }
        case Fill::Kind::image:
        case Fill::Kind::none:
            break;
        }
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.12);
        return secondary;
    }

    Fill m_fill;
};

// The style names the frame's own object name, so the rounded grey background is not inherited by
// the widgets inside it. The layout makes the frame the parent of the content.
QWidget* card(QWidget* content)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("backgroundCard"));
    frame->setStyleSheet(QStringLiteral("#backgroundCard { border-radius: 12px; background: rgba(128, 128, 128, 0.10); }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(content);
    return frame;
}

// Installs the grid on the holder, which then owns it. The equal stretches share the width evenly
// among the columns, whatever the names or pictures in them would ask for.
QGridLayout* gridLayout(QWidget* holder)
{
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (int column = 0; column < gridColumns; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    useHeadlineFont(label);
    return label;
}

} // namespace

QString BackgroundPanel::title(Tab tab)
{
    switch (tab) {
    case Tab::wallpaper:
        return QStringLiteral("Wallpaper");
    case Tab::gradient:
        return QStringLiteral("Gradient");
    case Tab::color:
        return QStringLiteral("Color");
    case Tab::image:
        return QStringLiteral("Image");
    }
    return {};
}

// An image's path tells the two image tabs apart: one that starts with a slash is a wallpaper used
// where it lies, a relative one is a picture copied into the recording's bundle. No fill opens the
// gradient tab, whose grid begins with the None swatch.
BackgroundPanel::Tab BackgroundPanel::tab(const Fill& fill)
{
    switch (fill.kind) {
    case Fill::Kind::solid:
        return Tab::color;
    case Fill::Kind::image:
        return fill.path.startsWith(QLatin1Char('/')) ? Tab::wallpaper : Tab::image;
    case Fill::Kind::gradient:
    case Fill::Kind::none:
        break;
    }
    return Tab::gradient;
}

// Works out the background that results from choosing a fill. Choosing none keeps only the shape
// and drops the rest. Going from none to a fill sets starting values, as there is no layout to
// carry on; from one fill to another the user's values stay. A padding of 0.1 thus survives a new
// gradient, but after None the next fill starts at 0.06 again.
Background BackgroundPanel::applied(const Background& current, const Fill& fill)
{
    if (fill.kind == Fill::Kind::none) {
        Background none = Background::none();
        none.aspect = current.aspect;
        return none;
    }
    Background result = current;
    if (current.isNone()) {
        result.padding = 0.06;
        result.cornerRadius = 0.02;
        result.shadow = 0.5;
        result.blur = 0;
    }
    result.fill = fill;
    return result;
}

// The library is referred to, not owned: one passed in has to outlive the panel, and without one
// the shared library is used. The widgets are built first, then the signals are connected, and
// last the tab and values are taken from the edit.
BackgroundPanel::BackgroundPanel(EditorModel& model, QWidget* parent, WallpaperLibrary* wallpapers)
    : InspectorForm(model, parent)
    , m_wallpapers(wallpapers ? *wallpapers : WallpaperLibrary::shared())
    , m_chooser([](QWidget* owner, const QString& message) {
        return FileDialogs::chooseFiles(owner, message,
            {QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.webp *.gif)")}, false)
            .value(0);
    })
{
    // This panel is one column of its own rather than grouped sections.
    auto* content = new QWidget;
    auto* main = new QVBoxLayout(content);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(20);
    column()->insertWidget(0, content);

    auto* header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("Background")));
    header->addStretch(1);
    // Applying replaces the whole background; a preset's picture is copied
    // into this recording, never pointed at in another one.
    header->addWidget(PresetMenus::background(model));
    main->addLayout(header);

    auto* fillColumn = new QWidget;
    auto* fillLayout = new QVBoxLayout(fillColumn);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    fillLayout->setSpacing(12);
    const QList<Tab> tabs {Tab::wallpaper, Tab::gradient, Tab::color, Tab::image};
    // The control reads the chosen tab back through the first callback, so m_tab stays the one
    // place that holds it; a click arrives through the second.
    m_tabs = InspectorSegments::bound<Tab>(
        QStringLiteral("Background kind"), tabs, [](const Tab& t) { return title(t); },
        [this] { return m_tab; }, [this](const Tab& t) { setTab(t); });
    fillLayout->addWidget(m_tabs);
    // One page per tab, only the chosen one shown, so that the card is as
    // tall as that page (a stacked widget is as tall as its tallest page).
    const auto addPage = [this, fillLayout](QWidget* page) {
        fillLayout->addWidget(page);
        // setTab() shows the page whose index equals the tab's number, so pages have to be added
        // in the order of the Tab values.
        m_pages << page;
    };
    main->addWidget(card(fillColumn));

    // Wallpaper.
    auto* wallpaperPage = new QWidget;
    auto* wallpaperLayout = new QVBoxLayout(wallpaperPage);
    wallpaperLayout->setContentsMargins(0, 0, 0, 0);
    m_tileGrid = new QWidget;
    m_tileLayout = gridLayout(m_tileGrid);
    wallpaperLayout->addWidget(m_tileGrid);
    m_wallpaperStatus = secondaryLabel(QString(), 0.95);
    wallpaperLayout->addWidget(m_wallpaperStatus);
    m_random = wideButton(QStringLiteral("Pick a Random Wallpaper"), QStringLiteral("shuffle"));
    connect(m_random, &QPushButton::clicked, this, &BackgroundPanel::pickRandomWallpaper);
    wallpaperLayout->addWidget(m_random);
    wallpaperLayout->addWidget(blurSlider());
    addPage(wallpaperPage);

    // Gradient.
    addPage(swatchGrid(Background::gradientPresets(), m_gradientSwatches));

    // Colour.
    auto* colorPage = new QWidget;
    auto* colorLayout = new QVBoxLayout(colorPage);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->addWidget(swatchGrid(Background::colorPresets(), m_colorSwatches));
    // The commit holds the model, not the panel: a colour still waiting when
    // the panel goes away is committed all the same.
    EditorModel* owner = &model;
    QPointer<EditorModel> guard(&model);
    m_customColor = new CustomColorPicker([guard, owner](const RGBA& colour) {
        // The picker may hand over a waiting colour after the model has been destroyed; the
        // QPointer is null by then and the colour is dropped.
        if (!guard)
            return;
        // The background is read when the colour arrives, not when the picker was made, so a
        // padding or shadow changed in between is kept.
        owner->commands().setBackground(applied(owner->edit().background, Fill::solid(colour)), QStringLiteral("Change Color"));
    });
    colorLayout->addWidget(m_customColor);
    addPage(colorPage);

    // Image.
    auto* imagePage = new QWidget;
    auto* imageLayout = new QVBoxLayout(imagePage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageNameRow = new QWidget;
    auto* nameRow = new QHBoxLayout(m_imageNameRow);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(new QLabel(QStringLiteral("Image")));
    nameRow->addStretch(1);
    m_imageName = new QLabel;
    useSecondaryStyle(m_imageName);
    nameRow->addWidget(m_imageName);
    imageLayout->addWidget(m_imageNameRow);
    m_imageButton = wideButton(QStringLiteral("Choose Image…"), QStringLiteral("photo"));
    connect(m_imageButton, &QPushButton::clicked, this, &BackgroundPanel::chooseImage);
    imageLayout->addWidget(m_imageButton);
    imageLayout->addWidget(blurSlider());
    addPage(imagePage);

    main->addWidget(headline(QStringLiteral("Shape")));
    // The shape stands outside the layout card and so stays usable without a background; applied()
    // carries it over in both directions.
    m_aspect = InspectorSegments::bound<Background::Aspect>(
        QStringLiteral("Shape"), allAspects(),
        [](const Background::Aspect& a) { return rawValue(a); },
        [this] { return this->model().edit().background.aspect; },
        [this](const Background::Aspect& a) {
            changeBackground([a](Background& b) { b.aspect = a; }, QStringLiteral("Change Shape"));
        });
    main->addWidget(m_aspect);

    main->addWidget(headline(QStringLiteral("Layout")));
    auto* layoutColumn = new QWidget;
    auto* layoutLayout = new QVBoxLayout(layoutColumn);
    layoutLayout->setContentsMargins(0, 0, 0, 0);
    layoutLayout->setSpacing(14);
    // Each of these sliders commits a single field through changeBackground(), leaving the fill
    // and the other values alone.
    m_padding = new CommitSlider(QStringLiteral("Padding"), controlRange::padding, [](double v) { return percentText(v); });
    connect(m_padding, &CommitSlider::commit, this, [this](double v) {
        changeBackground([v](Background& b) { b.padding = v; }, QStringLiteral("Change Padding"));
    });
    m_corners = new CommitSlider(QStringLiteral("Corners"), controlRange::corners, [](double v) { return percentText(v, 1000); });
    connect(m_corners, &CommitSlider::commit, this, [this](double v) {
        changeBackground([v](Background& b) { b.cornerRadius = v; }, QStringLiteral("Change Corners"));
    });
    m_shadow = new CommitSlider(QStringLiteral("Shadow"), controlRange::shadow, [](double v) { return percentText(v); });
    connect(m_shadow, &CommitSlider::commit, this, [this](double v) {
        changeBackground([v](Background& b) { b.shadow = v; }, QStringLiteral("Change Shadow"));
    });
    for (CommitSlider* slider : {m_padding, m_corners, m_shadow})
        layoutLayout->addWidget(slider);
    // Kept as a member so that refresh() can disable the three sliders in one go while there is no
    // background.
    m_layoutCard = card(layoutColumn);
    main->addWidget(m_layoutCard);
    m_noneHint = secondaryLabel(
        QStringLiteral("Pick a background to place the recording on it with padding, rounded corners and a shadow."), 0.9);
    m_noneHint->setWordWrap(true);
    main->addWidget(m_noneHint);

    connect(&model, &EditorModel::editChanged, this, &BackgroundPanel::refresh);
    // New tiles start unmarked, and the grid may have to appear or vanish, so the refresh follows
    // the rebuild. Naming the panel as the context ends the connection with it, though the library
    // may live on.
    connect(&m_wallpapers, &WallpaperLibrary::itemsChanged, this, [this] {
        rebuildTiles();
        refresh();
    });
    connect(&m_wallpapers, &WallpaperLibrary::loadedChanged, this, &BackgroundPanel::refresh);
    rebuildTiles();
    // setTab() calls refresh(), which touches widgets from all pages and the layout card, so it
    // cannot be called any earlier in the constructor.
    setTab(tab(model.edit().background.fill));
    refresh();
}

// Called once for the wallpaper page and once for the image page. Both sliders stand for the same
// value, so they are collected in m_blur and refresh() sets them together; a change on one page
// then shows on the other.
CommitSlider* BackgroundPanel::blurSlider()
{
    auto* slider = new CommitSlider(QStringLiteral("Blur"), controlRange::blur, [](double v) { return percentText(v); });
    connect(slider, &CommitSlider::commit, this, [this](double v) {
        changeBackground([v](Background& b) { b.blur = v; }, QStringLiteral("Change Blur"));
    });
    m_blur << slider;
    return slider;
}

// Fills a new grid with None followed by the presets, and appends the buttons to the given list.
// The list's length also serves as the next cell's number, so it has to be empty at the start:
// None is 0, and the fourth preset is 4, the first cell of the second row.
QWidget* BackgroundPanel::swatchGrid(const QList<std::pair<QString, Background>>& presets, QList<QAbstractButton*>& swatches)
{
    auto* holder = new QWidget;
    QGridLayout* grid = gridLayout(holder);
    QList<std::pair<QString, Fill>> fills {{QStringLiteral("None"), Fill::none()}};
    // Only the fill of a preset is taken; padding, corners, shadow and blur are settled by
    // applied() from the current background.
    for (const auto& [name, background] : presets)
        fills.append({name, background.fill});
    for (const auto& [name, fill] : fills) {
        auto* swatch = new Swatch(name, fill, holder);
        const Fill chosen = fill;
        const QString action = fill.kind == Fill::Kind::none ? QStringLiteral("Remove Background") : QStringLiteral("Change Background");
        // The click has already toggled the swatch. The refresh afterwards marks it by the edit
        // again, which matters when the chosen swatch is clicked once more and would otherwise
        // lose its outline.
        connect(swatch, &QAbstractButton::clicked, this, [this, chosen, action] {
            apply(chosen, action);
            refresh();
        });
        grid->addWidget(swatch, int(swatches.size()) / gridColumns, int(swatches.size()) % gridColumns);
        swatches << swatch;
    }
    return holder;
}

// Makes one tile per wallpaper in the library's order. refresh() relies on tile i standing for
// item i, so the two must not be sorted or filtered apart.
void BackgroundPanel::rebuildTiles()
{
    discardLater(m_tiles);
    for (const WallpaperLibrary::Wallpaper& wallpaper : m_wallpapers.items()) {
        auto* tile = new WallpaperTile(wallpaper, m_tileGrid);
        // The handler keeps a copy of the path, since the library's list may have changed by the
        // time of the click.
        const QString path = wallpaper.path;
        connect(tile, &QAbstractButton::clicked, this, [this, path] {
            apply(Fill::image(path), QStringLiteral("Change Wallpaper"));
            refresh();
        });
        m_tileLayout->addWidget(tile, int(m_tiles.size()) / gridColumns, int(m_tiles.size()) % gridColumns);
        m_tiles << tile;
    }
}

// Switches the page shown and leaves the edit alone. m_tab is set first because both the segmented
// control and refresh() read it; the closing refresh() also starts the wallpaper scan if that tab
// has just been opened.
void BackgroundPanel::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs->refresh();
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(i == int(tab));
    refresh();
}

void BackgroundPanel::showEvent(QShowEvent* event)
{
    InspectorForm::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window
    // returns, and must not throw the user off the tab in view. When the program itself shows the
    // panel, it opens on the tab of the current fill, and as it now counts as visible, wallpapers
    // may be loaded.
    if (!event->spontaneous())
        setTab(tab(model().edit().background.fill));
}

// Replaces the background as a whole with what applied() makes of the current one and the new
// fill, whereas changeBackground() alters a field in place.
void BackgroundPanel::apply(const Fill& fill, const QString& actionName)
{
    model().commands().setBackground(applied(model().edit().background, fill), actionName);
}

void BackgroundPanel::pickRandomWallpaper()
{
    // The empty list has to be ruled out first, because bounded(n) draws from 0 to n - 1 and needs
    // an n above zero. The wallpaper already in use is not excluded, so it can be drawn again.
    const QList<WallpaperLibrary::Wallpaper>& items = m_wallpapers.items();
    if (items.isEmpty())
        return;
    const auto& picked = items[QRandomGenerator::system()->bounded(int(items.size()))];
    apply(Fill::image(picked.path), QStringLiteral("Change Wallpaper"));
}

void BackgroundPanel::chooseImage()
{
    // An empty path means the dialog was cancelled, and the background stays as it is.
    const QString file = m_chooser(this, QStringLiteral("Choose a background image"));
    // The model copies the picture into the bundle; the edit never points at
    // the chosen file where it lies.
    if (!file.isEmpty())
        model().imports().setBackgroundImage(file);
}

void BackgroundPanel::changeBackground(const std::function<void(Background&)>& change, const QString& actionName)
{
    model().commands().commitChange([&](EditModel& edit) { change(edit.background); }, actionName);
}

// Brings the widgets in line with the edit, the tab and the library, and commits nothing. Marking
// a tile or swatch with setChecked() does not emit clicked(), the signal the panel listens to, so
// no change is fed back from here.
void BackgroundPanel::refresh()
{
    const Background& background = model().edit().background;
    const bool none = background.isNone();
    for (QAbstractButton* tile : m_tiles) {
        const int index = int(m_tiles.indexOf(tile));
        // value() returns an empty entry instead of reading past the end, should the library's
        // list be shorter than the row of tiles.
        tile->setChecked(background.fill == Fill::image(m_wallpapers.items().value(index).path));
    }
    // The cast holds because swatchGrid() alone fills both lists, and with Swatch objects. Fills
    // are compared by value: None is marked in both grids, and a custom colour equal to a preset
    // marks that preset too.
    for (QAbstractButton* swatch : m_gradientSwatches + m_colorSwatches)
        swatch->setChecked(static_cast<Swatch*>(swatch)->fill() == background.fill);
    // Either the grid or the status line is shown. Without items the text depends on whether the
    // library has finished loading: until then it speaks of loading, afterwards of none found.
    const bool hasItems = !m_wallpapers.items().isEmpty();
    m_tileGrid->setVisible(hasItems);
    m_wallpaperStatus->setVisible(!hasItems);
    m_wallpaperStatus->setText(m_wallpapers.loaded() ? QStringLiteral("No wallpapers found on this computer.")
                                                     : QStringLiteral("Loading wallpapers…"));
    m_random->setEnabled(hasItems);
    // The scan waits until the wallpaper tab is really on screen; the refresh calls in the
    // constructor come before the panel is visible and do not start it.
    if (!hasItems && m_tab == Tab::wallpaper && isVisible())
        m_wallpapers.load(); // scans once per process; later calls do nothing
    // Any fill other than a solid colour gives the picker no colour at all, rather than a leftover
    // one.
    m_customColor->setColor(background.fill.kind == Fill::Kind::solid ? std::optional<RGBA>(background.fill.color) : std::nullopt);
    // The same test as in tab(): an image with a relative path was copied into the bundle. Only
    // then is there a name to show, and fileName() drops the folders before it, so "a/b.png" reads
    // "b.png".
    const bool imported = background.fill.kind == Fill::Kind::image && !background.fill.path.startsWith(QLatin1Char('/'));
    m_imageNameRow->setVisible(imported);
    m_imageName->setText(imported ? QFileInfo(background.fill.path).fileName() : QString());
    for (CommitSlider* blur : m_blur) {
        blur->setValue(background.blur);
        blur->setEnabled(!none);
    }
    m_aspect->refresh();
    m_padding->setValue(background.padding);
    m_corners->setValue(background.cornerRadius);
    m_shadow->setValue(background.shadow);
    // The hint on picking a background shows exactly while the card is disabled, and so explains
    // why its sliders do not respond.
    m_layoutCard->setEnabled(!none);
    m_noneHint->setVisible(none);
}

} // namespace orlentis
