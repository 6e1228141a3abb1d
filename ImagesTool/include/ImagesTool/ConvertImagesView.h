// The Convert Images page: drop zone, queue, conversion form, Convert button
// and this tool's jobs.
#pragma once

#include "ImagesTool/ConvertImagesModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace orlentis {

class DropZone;
class JobList;
class ImageQueueView;

class ConvertImagesView : public QWidget {
    Q_OBJECT

public:
    // The model keeps a reference to the engine, so the engine must outlive this view.
    ConvertImagesView(JobEngine& engine, const QStringList& initialFiles, QWidget* parent = nullptr);

    ConvertImagesModel& model() { return m_model; }
    DropZone* dropZone() const { return m_dropZone; }
    QPushButton* convertButton() const { return m_convert; }
    JobList* jobList() const { return m_jobs; }
    ImageQueueView* queue() const { return m_queue; }
    QComboBox* formatPicker() const { return m_format; }
    QSlider* qualitySlider() const { return m_quality; }
    // Shows the model's truncated percent, so a quality of 0.999 reads "Quality 99%". It is hidden
    // for formats that are not lossy.
    QLabel* qualityLabel() const { return m_qualityLabel; }
    QCheckBox* resizeToggle() const { return m_resize; }
    QSpinBox* pixelSizeStepper() const { return m_pixelSize; }

private:
    void showFiles();
    void showConversion();

    // Held by value, so it is destroyed before the QWidget base deletes the child widgets. A
    // child's destructor must therefore not reach for the model.
    ConvertImagesModel m_model;
    // The widget pointers from here on start as null and do not delete what they point to.
    DropZone* m_dropZone = nullptr;
    ImageQueueView* m_queue = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QSlider* m_quality = nullptr;
    QWidget* m_qualityRow = nullptr;
    QCheckBox* m_resize = nullptr;
    QWidget* m_pixelSizeRow = nullptr;
    QLabel* m_pixelSizeLabel = nullptr;
    QSpinBox* m_pixelSize = nullptr;
    QCheckBox* m_keepMetadata = nullptr;
    QPushButton* m_convert = nullptr;
    JobList* m_jobs = nullptr;
};

} // namespace orlentis
