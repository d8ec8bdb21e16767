// The job's messages to the main window.
#include "desktop/jobs/JobWindow.h"

namespace vexlin::jobs {

void JobWindow::deliver(int message, const std::string& text)
{
    ui::WindowMessage sent{message, 0, 0, text};
    if (ending_)
        window_->post(std::move(sent));
    else
        window_->send(std::move(sent));
}

void JobWindow::warning(const std::string& text)
{
    if (!ending_)
        deliver(mainmsg::Warning, text);
}

void JobWindow::popup(const std::string& commandLine)
{
    if (!ending_)
        deliver(mainmsg::Popup, commandLine);
}

void JobWindow::jobFinished()
{
    deliver(mainmsg::Enable);
    deliver(mainmsg::GetCaption);
}

} // namespace vexlin::jobs
