// The Optimize Images page: drop zone, queue, settings with the destination,
// the run's progress and its per-file results with the savings.
#pragma once

#include "ImagesTool/OptimizeImagesModel.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace orlentis {

class DropZone;
class MiddleElidedLabel;
class ImageQueueView;
class RowStackView;

class OptimizeImagesView : public QWidget {
    Q_OBJECT

public:
    // Asks the user for a folder; returns it, or none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

    OptimizeImagesView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent = nullptr);

    OptimizeImagesModel& model() { return m_model; }
    DropZone* dropZone() const { return m_dropZone; }
    QPushButton* optimizeButton() const { return m_optimize; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resetButton() const { return m_reset; }
    QProgressBar* progressBar() const { return m_progress; }
    QWidget* form() const { return m_form; }
    QString destinationText() const;
    // The texts of the result rows: file name, status line and saving text.
    QList<QStringList> resultRowTexts() const;
    QString resultsHeaderText() const;

    void chooseFolder();
    // Tests replace the folder dialog and the file manager.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    void setRevealer(std::function<void(const QStringList&)> revealer) { m_revealer = std::move(revealer); }

private:
    void showFiles();
    void showSettings();
    void showRun();
    void showResults();
    void showFolderError();

    OptimizeImagesModel m_model;
    FolderChooser m_chooser;
    std::function<void(const QStringList&)> m_revealer;
    DropZone* m_dropZone = nullptr;
    ImageQueueView* m_queue = nullptr;
    QWidget* m_form = nullptr;
    QComboBox* m_mode = nullptr;
    QWidget* m_qualityRow = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_modeNote = nullptr;
    QCheckBox* m_removeMetadata = nullptr;
    MiddleElidedLabel* m_destination = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_optimize = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_results = nullptr;
    QLabel* m_totalSaved = nullptr;
    RowStackView* m_resultRows = nullptr;
};

} // namespace orlentis
