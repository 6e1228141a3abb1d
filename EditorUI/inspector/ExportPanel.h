// The inspector's Export panel: the format, size and frame rate of the video
// export with what they give (dimensions, length, estimated size), the named
// export presets, and the export job: start, progress, cancel, and the
// finished file's actions (copy, open with, show in folder).
#pragma once

#include "inspector/InspectorForm.h"
#include "OrlentisCore/Cancellation.h"

#include <QPointer>
#include <QTimer>
#include <QToolButton>

class QProgressBar;

namespace orlentis {

class InspectorSegments;
class Job;

class ExportPanel : public InspectorForm {
    Q_OBJECT

public:
    explicit ExportPanel(EditorModel& model, QWidget* parent = nullptr);

    QWidget* settingsForm() const { return m_form; }
    QToolButton* presetsButton() const { return m_presets; }
    InspectorSegments* formatSegments() const { return m_format; }
    InspectorSegments* sizeSegments() const { return m_size; }
    InspectorSegments* frameRateSegments() const { return m_frameRate; }
    bool frameRateRowShown() const;
    QString detailText() const;
    QString dimensionsText() const;
    QString lengthText() const;
    QString estimateText() const;
    // Under the sizes: which the GIF limit makes unavailable, and why; empty when none.
    QString sizeLimitText() const;
    // The status line above the button: progress, result, cancellation or failure.
    QString statusText() const;
    QPushButton* exportButton() const { return m_export; }
    QAbstractButton* copyButton() const { return m_copy; }
    QAbstractButton* openWithButton() const { return m_openWith; }
    QAbstractButton* showInFolderButton() const { return m_showInFolder; }
    // The finished export's file, or empty.
    QString resultPath() const;

    ~ExportPanel() override;

    // How long after the last change of the choice or the edit the size is
    // measured again.
    static constexpr int estimateDelayMs = 400;

private:
    void refresh();
    // Measures the size again when the choice or the edit changed since.
    void followEstimate();
    void followJob();
    void assign(const ExportSettings& settings);
    bool exportRunning() const;

    QWidget* m_form;
    QToolButton* m_presets;
    InspectorSegments* m_format;
    QLabel* m_detail;
    InspectorSegments* m_size;
    QLabel* m_sizeLimit;
    QWidget* m_sizeLimitRow;
    InspectorSegments* m_frameRate;
    QList<int> m_frameRates;
    QLabel* m_dimensions;
    QLabel* m_length;
    QLabel* m_estimate;
    // What the shown estimate is of, and the measuring under way.
    std::optional<std::pair<ExportSettings, EditModel>> m_estimated;
    CancellationToken m_estimating;
    QTimer* m_estimateDelay;
    QProgressBar* m_progress;
    QLabel* m_status;
    QWidget* m_result;
    QLabel* m_resultName;
    QToolButton* m_copy;
    QToolButton* m_openWith;
    QToolButton* m_showInFolder;
    QPushButton* m_export;
    QPointer<Job> m_job;
    QList<QMetaObject::Connection> m_jobConnections;
};

} // namespace orlentis
