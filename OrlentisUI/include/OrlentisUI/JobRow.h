// One job of the job engine as a row: its title, the one action that fits its
// state, a state line and one red line per failed item. Follows the job by
// itself; keeps no state but the job.
#pragma once

#include "OrlentisCore/Job.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orlentis {

class JobRow : public QWidget {
    Q_OBJECT

public:
    enum class Action { none, cancel, showInFolder };
    enum class StateLine { waiting, progress, fileCount, cancelled, failure };

    explicit JobRow(Job* job, QWidget* parent = nullptr);
    ~JobRow() override;

    Job* job() const { return m_job; }

    // The rules of the row, apart from the widgets.
    static Action action(const Job& job);
    static StateLine stateLine(const Job& job);
    // The text of the state line; empty for the progress bar.
    static QString stateText(const Job& job);
    // "1 file", else the count and " files", counting outputs with a file.
    static QString fileCountText(const Artifacts& outputs);
    // "<item>: <message>" per failed item, in order.
    static QStringList failureLines(const Job& job);
    // The output files, in output order.
    static QStringList outputFiles(const Job& job);

    // Shows the output files in the file manager.
    void revealOutputs();
    // Tests replace the file manager.
    void setRevealer(std::function<void(const QStringList&)> revealer);

private:
    void showJob();

    QPointer<Job> m_job;
    std::function<void(const QStringList&)> m_revealer;
    QLabel* m_title = nullptr;
    QPushButton* m_actionButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QVBoxLayout* m_failureLayout = nullptr;
    QList<QLabel*> m_failureLabels;
};

} // namespace orlentis
