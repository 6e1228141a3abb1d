// The inspector's Background panel: what the recording sits on (a wallpaper,
// a gradient, a colour, an imported image or nothing), the canvas shape and
// the frame around the recording (padding, corners, shadow) with the blur of
// a picture fill. Every change builds a new background and commits it.
#pragma once

#include "inspector/InspectorForm.h"

#include <QList>

class QGridLayout;

namespace orlentis {

class CommitSlider;
class CustomColorPicker;
class InspectorSegments;
class WallpaperLibrary;

class BackgroundPanel : public InspectorForm {
    Q_OBJECT

public:
    enum class Tab { wallpaper,
        gradient,
        color,
        image };
    using FileChooser = std::function<QString(QWidget* owner, const QString& message)>;

    // The shared wallpaper library unless another is given (tests).
    explicit BackgroundPanel(EditorModel& model, QWidget* parent = nullptr, WallpaperLibrary* wallpapers = nullptr);

    static QString title(Tab tab);
    // The tab that shows a fill: solid → Color, a picture by its absolute path
    // → Wallpaper, an imported picture → Image, gradient and none → Gradient.
    static Tab tab(const Background::Fill& fill);
    // The background a fill choice gives: a fill on no background brings the
    // standard frame (padding 0.06, corners 0.02, shadow 0.5, no blur); no
    // fill removes the frame; otherwise only the fill changes.
    static Background applied(const Background& current, const Background::Fill& fill);

    // Commits `applied` under the action name.
    void apply(const Background::Fill& fill, const QString& actionName);
    void pickRandomWallpaper();
    void chooseImage();
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    Tab currentTab() const { return m_tab; }
    void setTab(Tab tab);
    InspectorSegments* tabSegments() const { return m_tabs; }
    QList<QAbstractButton*> wallpaperTiles() const { return m_tiles; }
    QLabel* wallpaperStatus() const { return m_wallpaperStatus; }
    QPushButton* randomButton() const { return m_random; }
    // None first, then the gradient presets / the colour presets.
    QList<QAbstractButton*> gradientSwatches() const { return m_gradientSwatches; }
    QList<QAbstractButton*> colorSwatches() const { return m_colorSwatches; }
    CustomColorPicker* customColor() const { return m_customColor; }
    QLabel* imageName() const { return m_imageName; }
    // The Wallpaper tab's and the Image tab's.
    QList<CommitSlider*> blurSliders() const { return m_blur; }
    InspectorSegments* aspectSegments() const { return m_aspect; }
    CommitSlider* paddingSlider() const { return m_padding; }
    CommitSlider* cornerSlider() const { return m_corners; }
    CommitSlider* shadowSlider() const { return m_shadow; }
    QLabel* noneHint() const { return m_noneHint; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildTiles();
    void changeBackground(const std::function<void(Background&)>& change, const QString& actionName);
    QWidget* swatchGrid(const QList<std::pair<QString, Background>>& presets, QList<QAbstractButton*>& swatches);
    CommitSlider* blurSlider();

    WallpaperLibrary& m_wallpapers;
    FileChooser m_chooser;
    Tab m_tab = Tab::gradient;
    InspectorSegments* m_tabs;
    QList<QWidget*> m_pages; // by tab
    QWidget* m_tileGrid;
    QGridLayout* m_tileLayout;
    QList<QAbstractButton*> m_tiles;
    QLabel* m_wallpaperStatus;
    QPushButton* m_random;
    QList<QAbstractButton*> m_gradientSwatches;
    QList<QAbstractButton*> m_colorSwatches;
    CustomColorPicker* m_customColor;
    QWidget* m_imageNameRow;
    QLabel* m_imageName;
    QPushButton* m_imageButton;
    QList<CommitSlider*> m_blur;
    InspectorSegments* m_aspect;
    QWidget* m_layoutCard;
    CommitSlider* m_padding;
    CommitSlider* m_corners;
    CommitSlider* m_shadow;
    QLabel* m_noneHint;
};

} // namespace orlentis
