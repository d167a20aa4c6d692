#pragma once

namespace skerro {

// Makes Dispatch::main() run its closures on the Qt GUI thread: each async queues one call of
// drain() through the application's event loop. Call once, after the QApplication exists.
void installQtMainQueue();

}  // namespace skerro
