// The dashed box where a tool page takes files: dropped from the file manager
// or chosen with "Choose Files…". Only local files whose name extension names
// an accepted type are passed on, in drop order, in one call.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace orlentis {

class DropZone : public QWidget {
    Q_OBJECT

public:
    using FilesHandler = std::function<void(const QStringList& files)>;
    // Shows an open dialog for several files; returns the chosen paths, or an
    // empty list when the user cancelled.
    using FileChooser = std::function<QStringList(QWidget* parent, const QStringList& nameFilters)>;

    DropZone(QList<UniformType> types, QString prompt, FilesHandler onFiles, QWidget* parent = nullptr);
    ~DropZone() override;

    const QList<UniformType>& types() const { return m_types; }
    const QString& prompt() const { return m_prompt; }
    // True while a drag of files is over the zone.
    bool isTargeted() const { return m_targeted; }

    struct Accepted {
        QStringList files;
        // Accepted by type, but named by bytes that are not text: no path
        // the tools take can reach them.
        qsizetype leftOut = 0;
        bool operator==(const Accepted& other) const = default;
    };
    // The local files among `urls` whose extension-derived type conforms to
    // one of `types`, in their order; a folder not so named stands for its
    // files that are (sorted by name, not descending into subfolders). Only
    // the name counts, not the contents.
    static Accepted acceptedFiles(const QList<UniformType>& types, const QList<QUrl>& urls);
    // Name filters for an open dialog offering exactly `types` ("Images (*.png *.jpg …)").
    static QStringList nameFilters(const QList<UniformType>& types);

    // Passes the accepted files to the handler (never an empty list) and
    // reports whether any was accepted; says what was left out.
    bool handleDrop(const QList<QUrl>& urls);
    // What the last drop left out, as a sentence; empty when nothing.
    QString leftOutNote() const;
    // Runs the open dialog; cancelling calls nothing.
    void chooseFiles();

    // Tests replace the dialog.
    void setFileChooser(FileChooser chooser);

signals:
    void targetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTargeted(bool targeted);

    QList<UniformType> m_types;
    QString m_prompt;
    FilesHandler m_onFiles;
    FileChooser m_chooser;
    QLabel* m_leftOutNote = nullptr;
    bool m_targeted = false;
};

} // namespace orlentis
