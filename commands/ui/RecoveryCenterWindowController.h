#pragma once

#include <memory>

#include "settings/ui/ToolWindowController.h"

namespace skerro {

class RecoveryCenterView;

// The Recovery Center window, where the user reviews the journal of protected operations and
// settles interrupted ones. There is one for the whole process: made on first use, it lives until
// the program ends, and closing it only hides it, so its filter, search and selection are there again
// when it is reopened. Main thread only, except scanInterruptedOperations.
class RecoveryCenterWindowController : public ToolWindowController {
    Q_OBJECT

public:
    // Opens the Recovery Center: made on first use (centred), then shown and brought to the front.
    // Presenting it while it is open changes nothing of what it shows. The "Recovery Center" command
    // and every other way of opening it call this.
    static void presentRecoveryCenter();

    // The launch check: call once per launch, on the main thread, once the main window is up. Returns
    // at once; the journal is read on a utility queue, and only when something needs attention does
    // the Recovery Center open (or, when the journal cannot be read at all, an alert say so).
    static void checkInterruptedOperationsAtLaunch();
    // The check's body, on the utility queue; its result reaches the main queue asynchronously.
    static void scanInterruptedOperations();

    // The window, once made; nothing before the first presentRecoveryCenter().
    static std::shared_ptr<RecoveryCenterWindowController> current();
    // Test only: forgets the window, as if the program had just started.
    static void resetForTesting();

    RecoveryCenterWindowController();

    RecoveryCenterView* view() const { return view_; }

    void applyTheme() override;
    void present() override;

private:
    RecoveryCenterView* view_ = nullptr;
    bool placed_ = false;  // centred once, at creation; afterwards it stays where the user left it
};

}  // namespace skerro
