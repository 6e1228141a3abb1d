// The rows of a tool page's queue: per file a symbol, its name shortened in
// the middle and a remove button, drawn by one delegate over a
// QueuedFilesModel. At most a few rows tall; a longer queue scrolls inside
// it, so the page's controls below stay in reach however long it grows.
#pragma once

#include <QIcon>
#include <QListView>
#include <functional>

namespace orlentis {

class QueuedFilesModel;

class QueuedFilesView : public QListView {
    Q_OBJECT

public:
    struct Look {
        QIcon symbol;
        int rowHeight = 34;
        // Whether a thin line follows the row; none without a rule.
        std::function<bool(int row)> dividerAfter;
        int maxVisibleRows = 8;
    };

    QueuedFilesView(QueuedFilesModel& files, Look look, QWidget* parent = nullptr);

    QueuedFilesModel& files() const { return m_files; }
    const Look& look() const { return m_look; }
    // Where the remove button of `row` is, in viewport coordinates.
    QRect removeButtonRect(int row) const;
    // "Remove <file name>", the button's accessible name.
    QString removeButtonText(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();

    QueuedFilesModel& m_files;
    Look m_look;
};

} // namespace orlentis
