#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/TransferResult.h"

namespace skerro {

// A modal alert a panel shows: its message, informative text and buttons in order.
struct PanelAlert {
    enum class Style { warning, informational };
    struct Button {
        std::string title;
        bool answersReturn = false;
        bool answersEscape = false;
        friend bool operator==(const Button&, const Button&) = default;
    };

    std::string message;
    std::string informativeText;
    Style style = Style::warning;
    std::vector<Button> buttons;
    // What went wrong, when the alert reports an error: its kind and the system's code, for code and
    // tests to branch on (the user reads the informative text).
    std::optional<ErrorFacts> error;

    // A warning with one "OK" button, which Return answers: how failures are reported.
    static PanelAlert warning(std::string message, std::string informativeText);
    // The same for an error: its description as the informative text, its kind and code kept.
    static PanelAlert warning(std::string message, std::string description, ErrorFacts error);
    // The titles of the buttons, in order.
    std::vector<std::string> buttonTitles() const;
};

// What a panel shows outside its own views: modal alerts and the system beep. The window layer
// installs the real one; until then alerts are answered as closed (-1) and beeps are lost. Main
// thread only.
class PanelPresenter {
public:
    using Answer = std::function<void(int button)>;

    virtual ~PanelPresenter() = default;
    // Shows the alert modally and hands the index of the chosen button, or -1 when it was closed
    // without one, to `answer` on the main thread (at once or later).
    virtual void showAlert(const PanelAlert& alert, Answer answer) = 0;
    virtual void beep() = 0;

    static std::shared_ptr<PanelPresenter> current();
    // nullptr restores the silent one.
    static void setCurrent(std::shared_ptr<PanelPresenter> presenter);
};

// Shows PanelAlert::warning through the current presenter, with nothing waiting for the answer: how
// the panel reports a failure.
void alert(const std::string& message, const std::string& informativeText);
// The same for an error: its description as the informative text, its kind and code kept.
void alert(const std::string& message, const std::string& description, ErrorFacts error);
// The same for a job's failure: its message as the informative text, its kind and code kept.
void alert(const std::string& message, const TransferFailure& failure);

}  // namespace skerro
