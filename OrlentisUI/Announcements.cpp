#include "OrlentisUI/Announcements.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/AccessibleNames.h"
#include "OrlentisUI/JobRow.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QHash>
#include <QWidget>

namespace orlentis {
namespace {

constexpr auto announcerName = "orlentis-announcer";
QWidget* announcerOf(QWidget* window)
{
    if (auto* found = window->findChild<QWidget*>(QLatin1String(announcerName), Qt::FindDirectChildrenOnly))
        return found;
    // The alert a window speaks through: never painted, never focused.
    auto* announcer = new QWidget(window);
    announcer->setObjectName(QLatin1String(announcerName));
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setGeometry(0, 0, 1, 1);
    setAccessibleRole(announcer, QAccessible::AlertMessage);
    return announcer;
}

} // namespace

void announce(QWidget* near, const QString& message)
{
    QWidget* window = near ? near->window() : QApplication::activeWindow();
    // With none of its windows active, the application is still heard
    // through one that is shown.
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (!window && shown->isVisible() && !shown->isMinimized() && shown->windowType() != Qt::ToolTip
            && shown->windowType() != Qt::Popup)
            window = shown;
    }
    if (!window || message.trimmed().isEmpty())
        return;
    QWidget* announcer = announcerOf(window);
    // Hidden and shown again: each message is an alert coming up, which is
    // what Qt's AT-SPI bridge passes on (it drops the Alert event itself).
    announcer->hide();
    announcer->setAccessibleName(message);
    announcer->show();
    announcer->lower();
    QAccessibleEvent alert(announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Hidden again once told: shown with its window, when that is shown
    // again, it would be read out again.
    QTimer::singleShot(0, announcer, &QWidget::hide);
}

void announceFinishedJobs(JobEngine& engine, QObject* owner)
{
    // Every job seen, and whether its end was told.
    auto followed = std::make_shared<QHash<Job*, bool>>();
    auto follow = [followed, owner, engine = QPointer<JobEngine>(&engine)] {
        if (!engine)
            return;
        for (Job* job : engine->jobs()) {
            if (followed->contains(job))
                continue;
            followed->insert(job, false);
            QObject::connect(job, &QObject::destroyed, owner, [followed, job] { followed->remove(job); });
            QObject::connect(job, &Job::stateChanged, owner, [followed, job] {
                // Heard once, though a finished job may report again.
                if (followed->value(job))
                    return;
                switch (job->state().kind()) {
                case Job::State::Kind::succeeded:
                    (*followed)[job] = true;
                    announce(nullptr, QObject::tr("%1 finished: %2").arg(job->title(), JobRow::resultText(job->outputs())));
                    break;
                case Job::State::Kind::failed:
                    (*followed)[job] = true;
                    announce(nullptr, QObject::tr("%1 failed: %2").arg(job->title(), job->state().message()));
                    break;
                default:
                    break;
                }
            });
        }
    };
    QObject::connect(&engine, &JobEngine::jobsChanged, owner, follow);
    follow();
}

} // namespace orlentis
