// The queue of an image page: "N images ready" with a Clear button, then one
// row per file with a button that removes it. Both image pages show it.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include "OrlentisUI/PageParts.h"
#include <functional>

class QLabel;
class QVBoxLayout;

namespace orlentis {

class QueuedFilesView : public QWidget {
    Q_OBJECT

public:
    QueuedFilesView(QColor symbolTint, std::function<void(const QString&)> onRemove, std::function<void()> onClear,
        QWidget* parent = nullptr);

    // Shows `files`; hides itself while there are none.
    void setFiles(const QStringList& files);
    QString headerText() const;

private:
    QColor m_tint;
    std::function<void(const QString&)> m_onRemove;
    std::function<void()> m_onClear;
    QLabel* m_header = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// The teal the image tools use for their symbols and savings.
QColor imagesTeal();

} // namespace orlentis
