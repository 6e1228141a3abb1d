/*
 * Shows the application's preferences and permission states, and writes each change back as the
 * user makes it. Controls call setters on GeneralSettingsModel, which store the value and emit
 * changed; syncGeneral then copies the model's state into the controls. Permissions take a
 * separate path: refreshPermissions reads them into m_statuses and syncPermissions picks what each
 * row shows. Both paths run again when the page is shown, and permissions also when the
 * application becomes active. The constructor must create all the widgets before the first sync,
 * which uses them unchecked.
 */
#include "SettingsView.h"

#include "AppUpdates.h"
#include "DockPolicy.h"
#include "LoginItem.h"
#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/FileReveal.h"
#include "OutputPreferences.h"
#include "Style.h"
#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/PathDisplay.h"
#include "OrlentisUI/ToolModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlentis {

// Starts from the stored preferences and the login item's real state. The engine is kept by
// reference for the later output changes, so it must outlive the model.
GeneralSettingsModel::GeneralSettingsModel(JobEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_launchAtLogin(LoginItem::isEnabled())
    , m_alwaysInTaskbar(DockPreferences::alwaysShow())
    , m_nextToInput(OutputPreferences::nextToInput())
    , m_folder(OutputPreferences::folder())
{
}

// Failure is reported by an exception, which is kept as a message for the page rather than passed
// on to the caller.
void GeneralSettingsModel::setLaunchAtLogin(bool enabled)
{
    try {
        LoginItem::setEnabled(enabled);
        // Reached only when setEnabled didn't throw, so a message from an earlier failure goes
        // away with the next success.
        m_launchError.reset();
        m_launchAtLogin = enabled;
    } catch (const LoginItemError& error) {
        m_launchError = error.message();
        // The requested value didn't take effect, so the actual state is read back.
        m_launchAtLogin = LoginItem::isEnabled();
    }
    // Emitted after a failure too: the click has already flipped the checkbox, and the sync that
    // follows puts it back and shows the message.
    emit changed();
}

void GeneralSettingsModel::setAlwaysInTaskbar(bool always)
{
    m_alwaysInTaskbar = always;
    // Stored before the policy is updated, because update() isn't passed the new value.
    DockPreferences::setAlwaysShow(always);
    DockPolicy::update();
    emit changed();
}

void GeneralSettingsModel::setNextToInput(bool nextToInput)
{
    m_nextToInput = nextToInput;
    OutputPreferences::setDestination(nextToInput, &m_engine);
    emit changed();
}

void GeneralSettingsModel::setFolder(const QString& folder)
{
    // Cleaned once, so the member and the stored preference hold the same spelling:
    // "/data/x/../out/" becomes "/data/out".
    m_folder = QDir::cleanPath(folder);
    OutputPreferences::setFolder(m_folder, &m_engine);
    emit changed();
}

QString GeneralSettingsModel::folderForDisplay() const
{
    return displayPath(m_folder);
}

bool GeneralSettingsModel::folderExists() const
{
    return QFileInfo::exists(m_folder);
}

// A free function, so it borrows SettingsView::tr to keep its texts in that class's translation
// context. A new Permission needs a case here, or its row gets empty texts.
PermissionRowText permissionRowText(Permission permission)
{
    switch (permission) {
    case Permission::screenRecording:
        return {SettingsView::tr("Screen Recording"), SettingsView::tr("Record your screen, a window or an area.")};
    case Permission::microphone:
        return {SettingsView::tr("Microphone"), SettingsView::tr("Record your voice as its own track.")};
    case Permission::camera:
        return {SettingsView::tr("Camera"), SettingsView::tr("Record your camera as its own track.")};
    case Permission::accessibility:
        return {SettingsView::tr("Accessibility"), SettingsView::tr("Move and resize windows with shortcuts.")};
    case Permission::speechRecognition:
        return {SettingsView::tr("Speech Recognition"),
            SettingsView::tr("Make captions from recordings, on this computer.")};
    }
    return {};
}

QString SettingsView::generalFooter(bool hasTray)
{
    // Without a tray there is no icon to come back through: opening the
    // application again brings its window back.
    return hasTray ? tr("With every window closed, Orlentis keeps running in the system tray.")
                   : tr("With every window closed, Orlentis keeps running; open Orlentis again to bring its window back.");
}

// Builds the page from top to bottom, fills in the initial values and connects the handlers last.
// The model is a child of the view and goes with it.
SettingsView::SettingsView(JobEngine& engine, AppUpdates& updates, const QList<ToolModule*>& modules, QWidget* parent)
    : QWidget(parent)
    , m_general(new GeneralSettingsModel(engine, this))
    , m_chooser([](QWidget* owner, const QString& start) {
        // A cancelled dialog becomes an empty string, which chooseFolder takes as no choice.
        return FileDialogs::chooseFolder(owner, tr("Choose the Output Folder"), start).value_or(QString());
    })
{
    setWindowTitle(tr("Settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeScrollArea();
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(20, 20, 20, 20);
    auto* form = new QWidget;
    // Past this width the form stops growing and the stretches on either side share the rest,
    // which keeps it centred.
    form->setMaximumWidth(680);
    centring->addStretch(0);
    centring->addWidget(form, 1);
    centring->addStretch(0);
    scroll->setWidget(page);
    m_sections = new QVBoxLayout(form);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(22);

    // General.
    auto* general = new FormSection(tr("General"), generalFooter(QSystemTrayIcon::isSystemTrayAvailable()));
    // The login toggle with its failure line under it, in one row.
    auto* loginRow = new QWidget;
    auto* loginLayout = new QVBoxLayout(loginRow);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    loginLayout->setSpacing(2);
    m_login = new QCheckBox(tr("Open Orlentis at login"));
    loginLayout->addWidget(m_login);
    m_loginError = new QLabel;
    m_loginError->setWordWrap(true);
    QPalette red = m_loginError->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red).darker(110));
    m_loginError->setPalette(red);
    setRelativePointSize(m_loginError, 10.5);
    m_loginError->hide();
    loginLayout->addWidget(m_loginError);
    general->addRow(loginRow);
    m_sections->addWidget(general);
    m_taskbar = new QComboBox;
    // The positions carry meaning: index 1 is Always, both in the activated handler and in
    // syncGeneral. Reordering the items means changing both.
    m_taskbar->addItems({tr("While a window is open"), tr("Always")});
    general->addRow(tr("Show in taskbar and app switcher"), m_taskbar);

    // Output.
    auto* output = new FormSection(tr("Output"),
        tr("Files are never overwritten. When the original's folder can't be written to, the output folder is used."));
    m_destination = new QComboBox;
    // Index 0 stands for nextToInput being true, again in the handler and in syncGeneral.
    m_destination->addItems({tr("Next to the original"), tr("In the output folder")});
    output->addRow(tr("Save converted files"), m_destination);
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_folderLabel = new QLabel;
    styleSecondary(m_folderLabel);
    m_folderLabel->setMinimumWidth(80);
    // With an ignored width hint a long path can't widen the page; syncGeneral shortens the text
    // to the label's width instead.
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_folderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folderLayout->addWidget(m_folderLabel, 1);
    auto* choose = new QPushButton(tr("Choose…"));
    choose->setAccessibleName(tr("Choose Output Folder…"));
    folderLayout->addWidget(choose);
    m_reveal = new QPushButton;
    m_reveal->setIcon(symbolIcon("folder"));
    m_reveal->setToolTip(tr("Show in Folder"));
    m_reveal->setAccessibleName(showInFolderName(tr("Output Folder")));
    folderLayout->addWidget(m_reveal);
    auto* folderLine = new QWidget;
    auto* folderLineLayout = new QHBoxLayout(folderLine);
    folderLineLayout->setContentsMargins(0, 0, 0, 0);
    folderLineLayout->addWidget(new QLabel(tr("Output folder")));
    folderLineLayout->addWidget(folderRow, 1);
    output->addRow(folderLine);
    m_folderWarning = new QLabel;
    m_folderWarning->setObjectName(QStringLiteral("folderWarning"));
    m_folderWarning->setWordWrap(true);
    // Borrows the red set up for the login error, so that label must be created first.
    m_folderWarning->setPalette(m_loginError->palette());
    setRelativePointSize(m_folderWarning, 10.5);
    m_folderWarning->hide();
    output->addRow(m_folderWarning);
    m_sections->addWidget(output);

    // Updates, then each tool's own section in catalogue order.
    m_sections->addWidget(new UpdateSettings(updates));
    for (ToolModule* tool : modules) {
        // A tool may return null when it has no settings, and then gets no section.
        if (QWidget* section = tool->makeSettingsView()) {
            // The id also serves sectionTitles as a fallback when no form section is found in the
            // widget.
            section->setObjectName(tool->manifest().id);
            m_sections->addWidget(section);
        }
    }

    // Permissions.
    auto* permissions = new FormSection(tr("Permissions"),
        tr("Orlentis shows no permission prompts: each row says whether this system gives a tool what it needs, "
           "and “How to Allow…” explains what to change. Everything stays on this computer."));
    for (Permission permission : allPermissions()) {
        const PermissionRowText text = permissionRowText(permission);
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(1);
        labels->addWidget(new QLabel(text.title));
        auto* description = new QLabel(text.description);
        styleCaption(description);
        labels->addWidget(description);
        rowLayout->addLayout(labels, 1);

        // syncPermissions picks a page by number: 0 is the button, 1 the Allowed mark and 2 the
        // note. The addWidget calls on this stack must keep that order.
        auto* status = new QStackedWidget;
        auto* allowedBox = new QWidget;
        auto* allowedLayout = new QHBoxLayout(allowedBox);
        allowedLayout->setContentsMargins(0, 0, 0, 0);
        auto* check = new QLabel;
        check->setPixmap(symbolIcon("checkmark.circle.fill", Palette::green()).pixmap(16, 16));
        allowedLayout->addWidget(check);
        auto* allowed = new QLabel(tr("Allowed"));
        QPalette green = allowed->palette();
        green.setColor(QPalette::WindowText, Palette::green().darker(115));
        allowed->setPalette(green);
        allowedLayout->addWidget(allowed);
        auto* open = new QPushButton(tr("How to Allow…"));
        open->setAccessibleName(tr("How to Allow %1…").arg(text.title));
        // The permission is captured by value, since the loop variable is gone by the time the
        // button is clicked.
        connect(open, &QPushButton::clicked, this, [permission] { PermissionCenter::openSettings(permission); });
        status->addWidget(open);
        status->addWidget(allowedBox);
        // Where the desktop itself asks (screen recording on Wayland), the row says so.
        auto* note = new QLabel;
        // syncPermissions finds the label by this name and uses the result without a null check,
        // so the two strings must match.
        note->setObjectName(QStringLiteral("permissionNote"));
        note->setWordWrap(true);
        note->setMaximumWidth(260);
        styleCaption(note);
        status->addWidget(note);
        status->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        rowLayout->addWidget(status);
        // The map holds plain QWidget pointers, but syncPermissions casts them back to
        // QStackedWidget; nothing else may be inserted.
        m_statusItems.insert(permission, status);
        permissions->addRow(row);
    }
    m_sections->addWidget(permissions);
    // Takes up the spare height so the sections stay at the top. This item has no widget, which
    // sectionTitles allows for.
    m_sections->addStretch(1);

    syncGeneral();
    // No status has been read yet, so each row starts with its How to Allow button until showEvent
    // refreshes them.
    syncPermissions();

    // Change handlers run for the user's later changes only, never for the initial values.
    connect(m_login, &QCheckBox::clicked, m_general, &GeneralSettingsModel::setLaunchAtLogin);
    // Like clicked on the checkbox, activated isn't emitted when code sets the value, so
    // syncGeneral can write to the controls without calling the model again.
    connect(m_taskbar, &QComboBox::activated, this, [this](int index) { m_general->setAlwaysInTaskbar(index == 1); });
    connect(m_destination, &QComboBox::activated, this, [this](int index) { m_general->setNextToInput(index == 0); });
    connect(choose, &QPushButton::clicked, this, &SettingsView::chooseFolder);
    connect(m_reveal, &QPushButton::clicked, this,
        [this] { openInFileManager(m_general->folder()); });
    connect(m_general, &GeneralSettingsModel::changed, this, &SettingsView::syncGeneral);
    // Permissions are changed outside the application, so they are read again when the user comes
    // back to it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshPermissions();
    });
}

// Copies the whole model state into the controls, whichever value changed, so it can be called at
// any time after construction.
void SettingsView::syncGeneral()
{
    m_login->setChecked(m_general->launchAtLogin());
    const bool hasError = m_general->launchError().has_value();
    m_loginError->setText(m_general->launchError().value_or(QString()));
    m_loginError->setVisible(hasError);
    m_taskbar->setCurrentIndex(m_general->alwaysInTaskbar() ? 1 : 0);
    m_destination->setCurrentIndex(m_general->nextToInput() ? 0 : 1);
    const QString shown = m_general->folderForDisplay();
    m_folderLabel->setToolTip(shown);
    // The middle is elided so both ends of the path stay readable, and the tooltip holds it in
    // full. A label 200 wide gives 200, one 50 wide gives 80, and a width of 0 falls back to 260.
    m_folderLabel->setText(m_folderLabel->fontMetrics().elidedText(shown, Qt::ElideMiddle,
        std::max(80, m_folderLabel->width() > 0 ? m_folderLabel->width() : 260)));
    // A folder that doesn't exist can't be opened in the file manager.
    m_reveal->setEnabled(m_general->folderExists());
    // Said as soon as the folder is chosen, not when the first file fails.
    const std::optional<QString> warning = folderWarning(m_general->folder());
    m_folderWarning->setText(warning.value_or(QString()));
    m_folderWarning->setVisible(warning.has_value());
}

// The chooser opens at the current folder, and an empty answer leaves it unchanged without
// emitting changed.
void SettingsView::chooseFolder()
{
    const QString chosen = m_chooser(this, m_general->folder());
    if (!chosen.isEmpty())
        m_general->setFolder(chosen);
}

void SettingsView::refreshPermissions()
{
    // Collected in a new table that replaces the old one whole, so no earlier status lingers.
    QHash<Permission, PermissionStatus> statuses;
    for (Permission permission : allPermissions())
        statuses.insert(permission, PermissionCenter::status(permission));
    m_statuses = statuses;
    syncPermissions();
}

void SettingsView::syncPermissions()
{
    for (auto it = m_statusItems.cbegin(); it != m_statusItems.cend(); ++it) {
        // A permission without an entry counts as notDetermined, so it is shown as not granted.
        const bool granted = m_statuses.value(it.key(), PermissionStatus::notDetermined) == PermissionStatus::granted;
        auto* status = static_cast<QStackedWidget*>(it.value());
        // The note is asked for only when access is granted. A granted permission with a note
        // shows page 2, one without shows page 1, and the rest show page 0.
        const QString note = granted ? PermissionCenter::statusNote(it.key()) : QString();
        if (!note.isEmpty()) {
            status->findChild<QLabel*>(QStringLiteral("permissionNote"))->setText(note);
            status->setCurrentIndex(2);
        } else {
            status->setCurrentIndex(granted ? 1 : 0);
        }
    }
}

// Reads the titles from the layout itself, so they follow the order on screen.
QStringList SettingsView::sectionTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_sections->count(); ++i) {
        QWidget* widget = m_sections->itemAt(i)->widget();
        if (!widget)
            continue;
        // Looks first for a form section directly inside the widget, as in a wrapper, then checks
        // whether the widget is one itself. Deeper sections aren't searched, so a nested one can't
        // supply the title.
        if (auto* section = widget->findChild<FormSection*>(QString(), Qt::FindDirectChildrenOnly))
            titles.append(section->headerLabel()->text());
        else if (auto* own = qobject_cast<FormSection*>(widget))
            titles.append(own->headerLabel()->text());
        else
            titles.append(widget->objectName());
    }
    return titles;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPermissions();
    // The model hasn't changed, but the folder may have been removed or become unwritable
    // meanwhile, so its button and warning are worked out again.
    syncGeneral();
}

} // namespace orlentis
