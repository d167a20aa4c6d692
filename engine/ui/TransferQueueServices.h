#pragma once

namespace skerro {

// Gives the process's transfer queue what only the user interface has: the success sounds of
// finished jobs and the launcher badge on the session bus. Called once at start-up, on the GUI
// thread, after installQtMainQueue().
void installTransferQueueServices();

}  // namespace skerro
