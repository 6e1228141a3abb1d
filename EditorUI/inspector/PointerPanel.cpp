// The Pointer panel.
#include "inspector/PointerPanel.h"

#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "inspector/InspectorSegments.h"
#include "inspector/InspectorTexts.h"
#include "OrlentisCore/NumberText.h"

#include <QCheckBox>
#include <QLabel>

namespace orlentis {

using ClickEffect = EditModel::PointerStyle::ClickEffect;

// Values go round in one direction: a control calls change(), the model commits and emits
// editChanged, and refresh() writes the edit back into the controls.
PointerPanel::PointerPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
{
    // The pointer's moves are in the bundle only where it was recorded apart
    // from the picture (not where the desktop draws it into the picture).
    const auto& resources = model.resources();
    // The note is worked out once, when the panel is built. A manifest that does not say whether
    // the pointer is shown counts as showing it.
    FormSection* pointer = addSection(QStringLiteral("Pointer"),
        note(resources && !resources->pointer.moveTimes().isEmpty(), model.manifest().showsPointer.value_or(true)));
    m_show = addToggle(pointer, QStringLiteral("Show pointer"), [this](bool on) {
        change([on](auto& p) { p.visible = on; }, on ? QStringLiteral("Show Pointer") : QStringLiteral("Hide Pointer"));
    });
    m_size = new CommitSlider(QStringLiteral("Size"), controlRange::pointerSize, factorText);
    connect(m_size, &CommitSlider::commit, this, [this](double v) {
        change([v](auto& p) { p.scale = v; }, QStringLiteral("Change Pointer Size"));
    });
    pointer->addRow(m_size);
    // Wrapped in a lambda because percentText has a second parameter, and its default of 100 is
    // lost when the function is passed as a pointer.
    m_smoothing = new CommitSlider(QStringLiteral("Smoothing"), controlRange::pointerSmoothing, [](double v) { return percentText(v); });
    connect(m_smoothing, &CommitSlider::commit, this, [this](double v) {
        change([v](auto& p) { p.smoothing = v; }, QStringLiteral("Change Pointer Smoothing"));
    });
    pointer->addRow(m_smoothing);
    m_hideWhenIdle = addToggle(pointer, QStringLiteral("Hide when idle"), [this](bool on) {
        change([on](auto& p) { p.hideWhenIdle = on; },
            on ? QStringLiteral("Hide Idle Pointer") : QStringLiteral("Show Idle Pointer"));
    });
    m_hideWhenIdle->setToolTip(QStringLiteral("Fades the pointer out after it hasn't moved for %1 seconds.")
                                   .arg(shortDecimalText(EditModel::PointerStyle::idleDelay, 1)));

    FormSection* clicks = addSection(QStringLiteral("Clicks"),
        QStringLiteral("Shows where you clicked: a ripple that spreads out, or a short yellow glow."));
    // The segments keep no value of their own: the selection is read from the edit at each
    // refresh(), and a click goes through change(). this->model() is spelled out because the
    // constructor's parameter hides the method.
    m_effect = InspectorSegments::bound<ClickEffect>(
        QStringLiteral("Effect"), allClickEffects(),
        [](const ClickEffect& e) { return title(e); },
        [this] { return this->model().edit().pointer.clickEffect; },
        [this](const ClickEffect& e) { change([e](auto& p) { p.clickEffect = e; }, QStringLiteral("Change Click Effect")); });
    clicks->addRow(QStringLiteral("Effect"), m_effect);
    m_effect->setMinimumWidth(220);

    connect(&model, &EditorModel::editChanged, this, &PointerPanel::refresh);
    // Fills the controls for the first time, so it comes after they all exist.
    refresh();
}

// Moves in the bundle outweigh the manifest: with recordedSeparately true, showsPointer is not
// looked at. Only when both are false does the note say that the pointer wasn't recorded.
QString PointerPanel::note(bool recordedSeparately, bool showsPointer)
{
    if (recordedSeparately)
        return QStringLiteral("The pointer was recorded separately, so it can be hidden, resized or smoothed without re-recording.");
    if (showsPointer)
        return QStringLiteral("The pointer is part of the recorded picture, as the desktop drew it: it can’t be hidden, "
                              "resized or smoothed here.");
    return QStringLiteral("The pointer wasn’t recorded.");
}

// Narrows a change of the whole edit to its pointer style. Inside the lambda, change is the
// parameter, which hides this method, so the call does not recurse.
void PointerPanel::change(const std::function<void(EditModel::PointerStyle&)>& change, const QString& actionName)
{
    model().commands().commitChange([&](EditModel& edit) { change(edit.pointer); }, actionName);
}

// Writing to the check boxes here does not commit anything, since addToggle() reacts to clicks
// alone.
void PointerPanel::refresh()
{
    const EditModel::PointerStyle& pointer = model().edit().pointer;
    m_show->setChecked(pointer.visible);
    m_size->setValue(pointer.scale);
    m_smoothing->setValue(pointer.smoothing);
    m_hideWhenIdle->setChecked(pointer.hideWhenIdle);
    m_effect->refresh();
    // The show toggle is left out of the list, or a hidden pointer could not be switched on again
    // here. The casts give the braced list a single element type.
    for (QWidget* control : {static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_smoothing),
             static_cast<QWidget*>(m_hideWhenIdle), static_cast<QWidget*>(m_effect)})
        control->setEnabled(pointer.visible);
}

} // namespace orlentis
