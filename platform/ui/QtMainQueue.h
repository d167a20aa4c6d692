#pragma once

namespace skerro {

// Makes Dispatch::main() run its closures on the Qt GUI thread: each async queues one call of
// drain() through the application's event loop, so a worker's Dispatch::main().sync is answered by
// the running loop, also by the nested loop of a modal dialog. Call once, on the GUI thread, after the
// QApplication exists: that thread becomes Dispatch's main thread, so a sync made on it runs inline
// instead of waiting for itself. Called anywhere else it stops the program with a message.
void installQtMainQueue();

}  // namespace skerro
