#pragma once

#include <filesystem>

#include <QWidget>

class QLabel;

namespace skerro {

class PreviewView;

// Preview mode: the shared previewer (a picture, a PDF page, a drawing or the text's head, each read
// within its bounds off the main thread) above the file's facts (name, size, kind, modification
// date). Nothing is read until showItem(). Main thread only.
class ViewerPreviewCard : public QWidget {
    Q_OBJECT

public:
    explicit ViewerPreviewCard(std::filesystem::path url, QWidget* parent = nullptr);

    // Reads the facts and starts the picture's decode; only the first call does anything.
    void showItem();
    bool hasItem() const { return hasItem_; }

private:
    // Tests reach the widgets through tests/viewers/ui/ViewerPreviewCardTestAccess.h.
    friend struct ViewerPreviewCardTestAccess;
    std::filesystem::path url_;
    PreviewView* preview_ = nullptr;
    QLabel* facts_ = nullptr;
    bool hasItem_ = false;
};

}  // namespace skerro
