#pragma once

namespace skerro {

// Gives the process's transfer queue what only the user interface has: the success sounds of
// finished jobs, the launcher badge on the session bus, the conflict and error prompts that copy and
// move jobs ask through askConflictOnMain and askErrorOnMain, and the progress window that
// showProgressWindow opens. Called once at start-up, on the GUI thread, after installQtMainQueue().
void installTransferQueueServices();

}  // namespace skerro
