// The "Presets" menu of the inspector panels: apply a saved preset (the ones
// equal to what the panel shows are checked), save the panel's value under a
// name, choose the preset for new recordings, delete presets. It follows its
// library, so a change made in one window shows in every window's menu.
#pragma once

#include "EditorUI/presets/PresetLibrary.h"

#include <QDialog>
#include <QPointer>
#include <QToolButton>
#include <functional>

class QLineEdit;
class QMenu;

namespace orlentis {

class PresetMenu : public QToolButton {
    Q_OBJECT

public:
    // What the hosting panel provides, by preset index at the moment of use.
    struct Host {
        std::function<bool(qsizetype index)> holdsCurrent; // the preset's value equals the panel's
        std::function<void(qsizetype index)> apply;
        std::function<void(const QString& name)> saveCurrent; // throws PresetError
    };

    PresetMenu(PresetLibraryBase& library, Host host, QWidget* parent = nullptr);

    // `current` gives the panel's value in the form presets store it.
    template <typename Value>
    static PresetMenu* make(PresetLibrary<Value>& library, std::function<Value()> current,
        std::function<void(const Value&)> apply, QWidget* parent = nullptr)
    {
        Host host;
        host.holdsCurrent = [&library, current](qsizetype i) { return library.presets().at(i).value == current(); };
        host.apply = [&library, apply](qsizetype i) { apply(library.presets().at(i).value); };
        host.saveCurrent = [&library, current](const QString& name) { library.save(name, current()); };
        return new PresetMenu(library, std::move(host), parent);
    }

    // The menu as it stands (rebuilt whenever it opens or the library changes).
    QMenu* presetsMenu() const { return m_menu; }

    // "Save Current as Preset…": empties the name and shows the "Save
    // Preset" dialog.
    void beginSaving();
    bool isNaming() const { return m_naming; }
    QString name() const { return m_name; }
    // The dialog while it is shown.
    QDialog* saveDialog() const { return m_dialog; }

signals:
    // A change that could not be stored; the user has been told.
    void failed(const QString& message);

private:
    void rebuild();
    void finishSaving(bool save);
    void run(const std::function<void()>& change);
    std::optional<qsizetype> indexOf(const QUuid& id) const;

    PresetLibraryBase& m_library;
    Host m_host;
    QMenu* m_menu;
    QPointer<QDialog> m_dialog;
    QLineEdit* m_nameField = nullptr;
    bool m_naming = false;
    QString m_name;
};

} // namespace orlentis
