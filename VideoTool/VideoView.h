// The Convert Video page's content: drop zone and file queue, the format,
// codec, resolution and folder choices, the Convert button and this tool's
// conversions. A thin view over VideoPageModel.
#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace orlentis {

class DropZone;
class MiddleElidedLabel;
class Job;
class JobEngine;
class QueuedFilesView;
class RowStackView;
class VideoPageModel;

class VideoView : public QWidget {
    Q_OBJECT

public:
    // Shows an open dialog for one folder; returns it, or none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

    VideoView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent = nullptr);
    ~VideoView() override;

    VideoPageModel& model() const { return *m_model; }
    DropZone* dropZone() const { return m_dropZone; }
    QueuedFilesView* fileList() const { return m_files; }

    // The movie open dialog (the drop zone's), adding the chosen files.
    void chooseFiles();
    // The folder open dialog, setting the destination.
    void chooseFolder();

    // Tests replace the folder dialog.
    void setFolderChooser(FolderChooser chooser);

private:
    void showFiles();
    void showSettings();
    void showDestination();
    void showImportError();
    void showConversions();

    VideoPageModel* m_model = nullptr;
    FolderChooser m_folderChooser;
    DropZone* m_dropZone = nullptr;
    QLabel* m_caption = nullptr;
    QFrame* m_fileList = nullptr;
    QueuedFilesView* m_files = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_codec = nullptr;
    QComboBox* m_resolution = nullptr;
    MiddleElidedLabel* m_saveTo = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_convert = nullptr;
    QWidget* m_conversions = nullptr;
    RowStackView* m_jobRows = nullptr;
    QMessageBox* m_alert = nullptr;
};

} // namespace orlentis
