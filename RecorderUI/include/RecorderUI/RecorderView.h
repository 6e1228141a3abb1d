// The recorder's page: what to record (a display, a window or an area), a
// still preview of it taken again while idle when the screen changed, at most
// once a second (every second where changes are not told; for windows a grid
// of thumbnails), a one-line summary of the source, the error line and the
// record control; the side panel in a column beside it; a toolbar with the
// recordings library and the side panel's toggle. All state lives in the
// recorder model; the page keeps only whether the side panel shows.
#pragma once

#include "RecorderKit/V4L2Camera.h"
#include "OrlentisCore/MainTask.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "RecorderUI/RecorderInspector.h"
#include "RecorderUI/RecorderModel.h"

#include <QPromise>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orlentis {

class RecordButton;
class SourcePreviewPane;
class WindowGrid;

class RecorderView : public QWidget {
    Q_OBJECT

public:
    // What one run of the preview loop was started for.
    struct PreviewKey {
        RecorderModel::Mode mode = RecorderModel::Mode::display;
        std::optional<uint32_t> display;
        std::optional<uint32_t> window;
        bool idle = true;
        bool operator==(const PreviewKey&) const = default;
    };

    struct Options {
        CameraBackend cameras = CameraBackend::v4l2();
        RecorderInspector::Actions inspector = RecorderInspector::Actions::system();
        // The application icon of a window (default: the window's own).
        std::function<QImage(const WindowInfo&)> windowIcon;
        std::function<void(const QString& folder)> openLibrary;
    };

    explicit RecorderView(RecorderModel& model, QWidget* parent = nullptr);
    RecorderView(RecorderModel& model, Options options, QWidget* parent = nullptr);

    bool showsInspector() const { return m_showsInspector; }
    void setShowsInspector(bool shown);

    // Lists the sources, then in window mode fetches the window thumbnails.
    MainTask refresh();
    PreviewKey previewKey() const;
    // How many screenshots the preview loop asked for (tests).
    int previewRefreshes() const { return m_previewRefreshes; }
    // How often the window tiles are taken again while the page shows them.
    static constexpr int tileRefreshMilliseconds = 2000;

    QWidget* stack() const { return m_stack; }
    QAbstractButton* modeButton(RecorderModel::Mode mode) const;
    QToolButton* refreshButton() const { return m_refresh; }
    QStackedWidget* sourceArea() const { return m_sourceArea; }
    SourcePreviewPane* previewPane() const { return m_pane; }
    WindowGrid* windowGrid() const { return m_grid; }
    // The source line as read: its texts joined by single spaces.
    QString sourceLineText() const;
    QComboBox* displayPicker() const { return m_displayPicker; }
    // The source line's link: "Select Area" or "Change…" in Area mode,
    // "Choose Another…" for the display the desktop keeps.
    QPushButton* lineButton() const { return m_lineButton; }
    QLabel* errorLabel() const { return m_error; }
    // Under the error line while sound cannot be recorded: "Record Without Sound".
    QPushButton* withoutSoundButton() const { return m_withoutSound; }
    RecordButton* recordControl() const { return m_recordControl; }
    RecorderInspector* inspector() const { return m_inspector; }
    QToolButton* recordingsButton() const { return m_recordings; }
    QToolButton* settingsButton() const { return m_settings; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncMode();
    void syncSourceLine();
    void syncPhase();
    void syncError();
    void restartRefresh();
    void restartPreviewLoop();
    void wakePreview();
    int previewWidth() const;
    MainTask previewLoop(quint64 generation);
    // Takes the window tiles again while the page shows them in Window mode.
    MainTask tileLoop(quint64 generation);

    RecorderModel& m_model;
    Options m_options;
    bool m_showsInspector = true;
    // The control that opened the area selection ("Select Area", a click
    // on the preview), which has the focus back once it closes.
    FocusReturn m_areaOpener;
    bool m_selectingArea = false;
    QWidget* m_stack;
    QButtonGroup* m_modes;
    QToolButton* m_refresh;
    QStackedWidget* m_sourceArea;
    SourcePreviewPane* m_pane;
    WindowGrid* m_grid;
    QLabel* m_lineName;
    QLabel* m_lineDot;
    QLabel* m_lineDetail;
    QComboBox* m_displayPicker;
    QPushButton* m_lineButton;
    QLabel* m_error;
    QPushButton* m_withoutSound;
    RecordButton* m_recordControl;
    RecorderInspector* m_inspector;
    QToolButton* m_recordings;
    QToolButton* m_settings;
    quint64 m_refreshGeneration = 0;
    quint64 m_previewGeneration = 0;
    // The key of the running preview loop.
    PreviewKey m_runningKey;
    bool m_loopRunning = false;
    int m_previewRefreshes = 0;
    // Follows the displays and windows while the page shows.
    std::unique_ptr<QObject> m_sourcesWatch;
    // Follows the previewed source's picture while the preview loop runs,
    // and wakes the loop waiting for a change.
    std::unique_ptr<QObject> m_pictureWatch;
    std::shared_ptr<QPromise<void>> m_previewWake;
    // Set to take the running loop's next preview without waiting for a change.
    std::shared_ptr<bool> m_previewChanged;
};

} // namespace orlentis
