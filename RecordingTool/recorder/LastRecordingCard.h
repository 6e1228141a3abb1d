// The most recent recording in the recorder's side panel: its picture, its
// name and length, a button to edit it and one to show it in the file manager.
#pragma once

#include "recorder/RecorderModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace orlentis {

class LastRecordingCard : public QWidget {
    Q_OBJECT

public:
    explicit LastRecordingCard(QWidget* parent = nullptr);

    void setRecording(const RecorderModel::LastRecording& recording);

    std::function<void(const QString& bundle)> onEdit;
    std::function<void(const QString& bundle)> onReveal;

    QLabel* pictureLabel() const { return m_picture; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* durationLabel() const { return m_duration; }
    QPushButton* editButton() const { return m_edit; }
    QToolButton* revealButton() const { return m_reveal; }

    // The bundle's folder name without its extension.
    static QString displayName(const QString& bundlePath);

private:
    QString m_bundle;
    QLabel* m_picture;
    QLabel* m_name;
    QLabel* m_duration;
    QPushButton* m_edit;
    QToolButton* m_reveal;
};

} // namespace orlentis
