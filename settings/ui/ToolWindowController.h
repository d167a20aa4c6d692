#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "platform/NotificationCenter.h"
#include "settings/ui/EscapeClosingWindow.h"

class QAbstractButton;
class QVBoxLayout;

namespace skerro {

class AppearanceTrackingRootView;

// The base of every secondary ("tool") window: viewer, editors, properties, compare, rename, sync,
// search, connections, help and reports. It gives them one window (an EscapeClosingWindow at least
// 420 x 260 that Escape closes, with the context-help button at the top right), the chrome colours of
// the theme with re-colouring when the settings or the desktop's palette change, and one lifetime:
// while presented, the list of open tool windows holds the controller; closing the window takes it
// out, and the controller goes when nothing else holds it.
//
// Create controllers with std::make_shared (present() keeps them alive through the list). A subclass
// constructor passes its title and size here, builds its content and hands it to installRootView;
// overrides of applyTheme call the base first, overrides of releaseWindow stop their own work first
// and call the base last. Main thread only.
class ToolWindowController : public QObject,
                             public EscapeClosingWindow::Delegate,
                             public std::enable_shared_from_this<ToolWindowController> {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 260;

    // The window controllers presented and not yet closed, in the order of presentation; a controller
    // presented twice stands in it twice.
    static std::vector<std::shared_ptr<ToolWindowController>>& openWindows();

    // Context help is filled in by the help window: which article a tool window's help button opens
    // (the default is "overview"), and what opening it does (the default does nothing). The topic is
    // asked when the button is clicked, so it is always that of the concrete tool window class.
    using HelpTopicProvider = std::function<std::string(const ToolWindowController& controller)>;
    using HelpRequestHandler = std::function<void(const std::string& topic)>;
    static void setContextHelp(HelpTopicProvider topicFor, HelpRequestHandler showHelp);
    // Opens the help at a topic through the installed handler, for alerts and dialogs that are not
    // tool windows themselves (a connection failure's Help button).
    static void showContextHelp(const std::string& topic);

    // `size` is the window's size; the content below the help strip gets the rest.
    ToolWindowController(const QString& title, QSize size);
    ~ToolWindowController() override;
    ToolWindowController(const ToolWindowController&) = delete;
    ToolWindowController& operator=(const ToolWindowController&) = delete;

    // Colours the window and its content from the theme: the window takes the theme's whole widget
    // palette (ThemePalette::widgetPalette), which its widgets inherit, and the chrome background.
    virtual void applyTheme();
    // Registers the controller in openWindows, colours it, starts following settings changes (once),
    // centres the window on its screen and shows it in front.
    virtual void present();
    // The window is closing: takes every entry of this controller out of openWindows.
    virtual void releaseWindow();
    // Wraps `content` in an appearance-tracking root view that re-colours the window when the desktop's
    // palette changes under the System theme, and makes it the window's content.
    virtual void installRootView(QWidget* content);

    EscapeClosingWindow* window() const { return window_; }
    // The root view installRootView made; null before.
    QWidget* contentView() const;
    // The context-help button. Linux window managers offer no title-bar accessory, so it stands at the
    // right of a thin strip above the content.
    QAbstractButton* helpButton() const { return helpButton_; }
    // The help topic this window's button opens.
    std::string helpTopic() const;
    // Windows whose class name tells the help nothing name their article themselves.
    void setFixedHelpTopic(std::string topic) { fixedHelpTopic_ = std::move(topic); }
    // The concrete class's name, such as "skerro::ViewerWindowController".
    std::string className() const;
    // Follows settings changes (after the first present).
    bool observesTheme() const { return themeObserver_.has_value(); }

protected:
    bool windowShouldClose(EscapeClosingWindow& window) override;
    void windowWillClose(EscapeClosingWindow& window) override;

private:
    void requestHelp() const;

    std::optional<NotificationCenter::Observation> themeObserver_;
    QPointer<EscapeClosingWindow> window_;
    QVBoxLayout* windowLayout_ = nullptr;
    QAbstractButton* helpButton_ = nullptr;
    QPointer<AppearanceTrackingRootView> rootView_;
    std::string fixedHelpTopic_;
};

}  // namespace skerro
