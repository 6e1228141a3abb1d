// One job of the job engine as a row: its title, the one action that fits its
// state, a state line saying what the job did and one red line per failed
// item. Follows the job by itself; keeps no state but the job.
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
    enum class Action { none,
        cancel,
        showInFolder };
    enum class StateLine { waiting,
        progress,
        result,
        cancelled,
        failure };

    explicit JobRow(Job* job, QWidget* parent = nullptr);
    ~JobRow() override;

    Job* job() const { return m_job; }

    // The rules of the row, apart from the widgets.
    static Action action(const Job& job);
    static StateLine stateLine(const Job& job);
    // The text of the state line; empty for the progress bar.
    static QString stateText(const Job& job);
    // What a succeeded job did: the count of its files ("1 file", "3 files"),
    // else its textual result on one line (what it found, or that it found
    // nothing); "0 files" only when it gave neither.
    static QString resultText(const Artifacts& outputs);
    // "Cancelled", naming what was finished and kept before it when there is
    // any: "Cancelled. a.mp4 was finished and kept."
    static QString cancelledText(const Artifacts& outputs);
    // "1 file", else the count and " files", counting outputs with a file.
    static QString fileCountText(const Artifacts& outputs);
    // `text` on one line of at most 120 characters, cut with "…".
    static QString oneLine(const QString& text);
    // "<item>: <message>" per failed item, in order.
    static QStringList failureLines(const Job& job);
    // The files among `outputs`, in output order.
    static QStringList outputFiles(const Artifacts& outputs);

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
