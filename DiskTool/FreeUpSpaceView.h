// The free-up-space page: the home volume, the cleanup categories with their
// sizes and checkboxes, the large files of the home folder, the clean-up bar
// and, before anything is removed, a confirmation. Everything it shows is
// read from the tool's model; the rules live in FreeUpSpacePage.
#pragma once

#include "DiskTool/FreeUpSpacePage.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace orlentis {

class FreeUpSpaceView : public QWidget {
    Q_OBJECT

public:
    FreeUpSpaceView(JobEngine& engine, FreeUpSpaceModel& model, QWidget* parent = nullptr);
    ~FreeUpSpaceView() override;

    FreeUpSpacePage& page() const { return *m_page; }
    // The open confirmation dialog, if any.
    QMessageBox* confirmationDialog() const { return m_dialog; }
    // Tests replace the file manager.
    void setRevealer(std::function<void(const QStringList&)> revealer) { m_reveal = std::move(revealer); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void followJob();
    void showConfirmation();
    QWidget* makeEmptyState();
    QWidget* makeResults();
    QWidget* makeResultSummary(const CleanupResult& result);
    QWidget* makeCategoriesHeader();
    QWidget* makeCategoryList();
    QWidget* makeCategoryRow(const CleanupCategory& category);
    QWidget* makeLargeFilesSection();
    QWidget* makeLargeFileRow(const DiskNode& node);
    QWidget* makeCleanUpBar();

    FreeUpSpacePage* m_page;
    QWidget* m_content = nullptr; // rebuilt whenever the model changes
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QScrollArea> m_scroll;
    QPointer<QProgressBar> m_jobProgress;
    QPointer<QLabel> m_filesChecked;
    QPointer<QMessageBox> m_dialog;
    QPointer<Job> m_followedJob;
    bool m_rebuildPending = false;
    std::function<void(const QStringList&)> m_reveal;
};

} // namespace orlentis
