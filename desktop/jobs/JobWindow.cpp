// The job's messages to the main window.
#include "desktop/jobs/JobWindow.h"

namespace vexlin::jobs {

void JobWindow::deliver(int message, const std::string& text, Wait wait)
{
    ui::WindowMessage sent{message, 0, 0, text};
    if (ending_) {
        window_->post(std::move(sent));
        return;
    }
    // The window's one queue keeps the order; a send after posts returns
    // once the window has handled them too.
    if (wait == Wait::Now || unanswered_.fetch_add(1) + 1 >= kWaitEvery) {
        unanswered_ = 0;
        window_->send(std::move(sent));
    } else {
        window_->post(std::move(sent));
    }
}

void JobWindow::warning(const std::string& text)
{
    if (!ending_)
        deliver(mainmsg::Warning, text, Wait::Now);
}

void JobWindow::popup(const std::string& commandLine)
{
    if (!ending_)
        deliver(mainmsg::Popup, commandLine, Wait::Now);
}

void JobWindow::jobFinished()
{
    deliver(mainmsg::Enable, {}, Wait::Now);
    deliver(mainmsg::GetCaption, {}, Wait::Now);
}

} // namespace vexlin::jobs
