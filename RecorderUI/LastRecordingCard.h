// The most recent recording in the recorder's side panel: its picture, its
// name and length, a button to edit it and one to show it in the file manager.
#pragma once

#include "RecorderUI/LastRecording.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace orlentis {

class MiddleElidedLabel;
class FittedPicture;

class LastRecordingCard : public QWidget {
    Q_OBJECT

public:
    explicit LastRecordingCard(QWidget* parent = nullptr);

    void setRecording(const LastRecording& recording);

    std::function<void(const QString& bundle)> onEdit;
    std::function<void(const QString& bundle)> onReveal;

    // The picture fits the card's width, however narrow; absent without a thumbnail.
    QWidget* picture() const;
    // One line, shortened in the middle to the card's width.
    MiddleElidedLabel* nameLabel() const { return m_name; }
    QLabel* durationLabel() const { return m_duration; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* revealButton() const { return m_reveal; }

    // The bundle's folder name without its extension.
    static QString displayName(const QString& bundlePath);

private:
    QString m_bundle;
    FittedPicture* m_picture;
    MiddleElidedLabel* m_name;
    QLabel* m_duration;
    QToolButton* m_edit;
    QToolButton* m_reveal;
};

} // namespace orlentis
