// The queue of an image page: "N images ready" with a Clear button above the
// queued files' rows, each with a button that removes it. Both image pages
// show it over their page model's queue.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace orlentis {

class QueuedFilesModel;
class QueuedFilesView;

class ImageQueueView : public QWidget {
    Q_OBJECT

public:
    // Hides itself while the queue is empty.
    ImageQueueView(QueuedFilesModel& files, QColor symbolTint, QWidget* parent = nullptr);

    QString headerText() const;
    QueuedFilesView* list() const { return m_list; }

private:
    void showCount();

    QueuedFilesModel& m_files;
    QLabel* m_header = nullptr;
    QueuedFilesView* m_list = nullptr;
};

// The teal the image tools use for their symbols and savings.
QColor imagesTeal();

} // namespace orlentis
