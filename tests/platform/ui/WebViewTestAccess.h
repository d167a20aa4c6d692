#pragma once

#include "platform/ui/WebView.h"

namespace skerro {

// The widgets of a WebView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct WebViewTestAccess {
    static QWebEngineView* engineView(const WebView& view) { return view.view_; }
};

}  // namespace skerro
