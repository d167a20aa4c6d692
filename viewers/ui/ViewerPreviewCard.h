#pragma once

#include <filesystem>

#include <QWidget>

class QLabel;

namespace skerro {

// Preview mode for now: the file's facts (name, size, kind, modification date) and, for an image,
// a picture decoded within the thumbnail generator's bounds. Small on purpose: the shared previewer
// takes its place. Nothing is read until show(). Main thread only.
class ViewerPreviewCard : public QWidget {
    Q_OBJECT

public:
    explicit ViewerPreviewCard(std::filesystem::path url, QWidget* parent = nullptr);

    // Reads the facts and starts the picture's decode; only the first call does anything.
    void showItem();
    bool hasItem() const { return hasItem_; }

    QLabel* facts() const { return facts_; }
    QLabel* picture() const { return picture_; }

private:
    std::filesystem::path url_;
    QLabel* picture_ = nullptr;
    QLabel* facts_ = nullptr;
    bool hasItem_ = false;
};

}  // namespace skerro
