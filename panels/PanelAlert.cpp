/*
 * Builds alerts and passes them to one process-wide presenter. The alert functions make a warning
 * with a single OK button and show it without an answer callback. Until setCurrent installs a
 * presenter a silent one stands in, so callers need no null check.
 */
#include "panels/PanelAlert.h"

#include "platform/Localizer.h"

namespace skerro {

namespace {

class SilentPresenter final : public PanelPresenter {
public:
    void showAlert(const PanelAlert&, Answer answer) override {
        // Answers at once with -1, which is no position in the button list, so a caller that
        // continues in its callback is not left waiting.
        if (answer) answer(-1);
    }
    void beep() override {}
};

std::shared_ptr<PanelPresenter>& currentSlot() {
    // Allocated on first use and never deleted, so it outlives the destruction of static objects
    // at exit.
    static auto* slot = new std::shared_ptr<PanelPresenter>(std::make_shared<SilentPresenter>());
    return *slot;
}

}  // namespace

PanelAlert PanelAlert::warning(std::string message, std::string informativeText) {
    PanelAlert alert;
    alert.message = std::move(message);
    alert.informativeText = std::move(informativeText);
    alert.buttons = {{localized("OK"), true, false}};
    return alert;
}

PanelAlert PanelAlert::warning(std::string message, std::string description, ErrorFacts error) {
    PanelAlert alert = warning(std::move(message), std::move(description));
    alert.error = error;
    return alert;
}

std::vector<std::string> PanelAlert::buttonTitles() const {
    std::vector<std::string> titles;
    for (const Button& button : buttons) titles.push_back(button.title);
    return titles;
}

std::shared_ptr<PanelPresenter> PanelPresenter::current() { return currentSlot(); }

void PanelPresenter::setCurrent(std::shared_ptr<PanelPresenter> presenter) {
    // Null brings the silent presenter back, which keeps the slot from ever being empty.
    currentSlot() = presenter ? std::move(presenter) : std::make_shared<SilentPresenter>();
}

void alert(const std::string& message, const std::string& informativeText) {
    PanelPresenter::current()->showAlert(PanelAlert::warning(message, informativeText), {});
}

void alert(const std::string& message, const std::string& description, ErrorFacts error) {
    PanelPresenter::current()->showAlert(PanelAlert::warning(message, description, error), {});
}

void alert(const std::string& message, const TransferFailure& failure) {
    alert(message, failure.message, ErrorFacts{failure.kind, failure.code});
}

}  // namespace skerro
