// The main window's list exchanges with the recording server (the list
// refresh and Delete), each on a thread of its own that reaches the window
// only through its handle: log and status lines are posted as they come,
// and the new table is handed over in one send at the end, so the window's
// own table never changes under the window's thread.
#pragma once

#include <memory>
#include <vector>

#include "desktop/mainwin/MainWindow.h"
#include "desktop/net/ServerClient.h"
#include "desktop/net/ShowList.h"
#include "desktop/ui/WindowHandle.h"

namespace vexlin::mainwin {

struct maindlgController::ListWork {
    net::ServerEndpoint server;
    bool deleting = false;            // DELETE of `selection`, then the list; else the list alone
    std::vector<size_t> selection;    // table indexes
    net::ShowList list;               // the worker's table: a copy for Delete, filled by the server's list
    bool listed = false;              // the server's list replaced the table
};

// Runs the exchange on its own thread; its end is ownmsg::ListWorkDone,
// sent with the work (a window that has gone by then is left alone).
void StartListWork(std::shared_ptr<ui::WindowHandle> window, std::unique_ptr<maindlgController::ListWork> work);

} // namespace vexlin::mainwin
