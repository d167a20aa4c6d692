#pragma once

#include "viewers/ui/WebListerView.h"

namespace skerro {

// The widgets of a WebListerView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct WebListerViewTestAccess {
    static PHPServerProcess* process(const WebListerView& view) { return view.process_.get(); }
    static WebView* web(const WebListerView& view) { return view.web_; }
    static QLabel* address(const WebListerView& view) { return view.address_; }
    static QLabel* status(const WebListerView& view) { return view.status_; }
    static QPushButton* startButton(const WebListerView& view) { return view.startButton_; }
    static QPushButton* reloadButton(const WebListerView& view) { return view.reloadButton_; }
    static QPushButton* openButton(const WebListerView& view) { return view.openButton_; }
};

}  // namespace skerro
