// The recorder page's record control, following the recorder's phase:
// Record (Ctrl+R) while idle; Cancel with the seconds left during the
// countdown (Escape); Pause or Resume and Stop with the running time while
// recording; a spinner with "Saving…" while stopping.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace orlentis {

class CapsuleButton;
class RecorderModel;

class RecordButton : public QWidget {
    Q_OBJECT

public:
    explicit RecordButton(RecorderModel& model, QWidget* parent = nullptr);

    CapsuleButton* recordButton() const { return m_record; }
    CapsuleButton* cancelButton() const { return m_cancel; }
    CapsuleButton* pauseButton() const { return m_pause; }
    CapsuleButton* stopButton() const { return m_stop; }
    QWidget* savingIndicator() const { return m_saving; }
    QLabel* savingLabel() const { return m_savingLabel; }

    // Ctrl+R: presses Record when it is shown and enabled.
    void pressRecord();
    // Escape: presses Cancel when it is shown.
    void pressCancel();

    // Rebuilds the stop label from the elapsed time now.
    void tick();

private:
    void sync();

    RecorderModel& m_model;
    CapsuleButton* m_record;
    CapsuleButton* m_cancel;
    CapsuleButton* m_pause;
    CapsuleButton* m_stop;
    QWidget* m_saving;
    QLabel* m_savingLabel;
    QTimer* m_ticker;
};

} // namespace orlentis
