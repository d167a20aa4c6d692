#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "preferences/LegalContent.h"

class QLabel;
class QVBoxLayout;

namespace skerro {

class AppSettings;
class ResourceBundle;

// One legal document over the settings window: its paragraphs, and for the documents that speak of
// them the privacy controls, the web preview switches or the report template.
class LegalDocumentSheet : public QDialog {
    Q_OBJECT
public:
    LegalDocumentSheet(LegalContent::Document document, AppSettings& settings, const ResourceBundle& bundle,
                       QWidget* parent);

    const LegalContent::Document& document() const { return document_; }
    bool cleared() const { return cleared_; }
    bool folderCleared() const { return folderCleared_; }
    bool copiedReport() const { return copiedReport_; }

    // The actions behind the buttons, after their confirmations.
    void clearCommandHistoryConfirmed();
    void clearFolderHistoryConfirmed();
    void copyReportTemplate();

private:
    QWidget* makeCard();
    void addPrivacyCard(QVBoxLayout* column);
    void addWebPreviewCard(QVBoxLayout* column);
    void addReportCard(QVBoxLayout* column);

    LegalContent::Document document_;
    AppSettings& settings_;
    const ResourceBundle& bundle_;
    bool cleared_ = false;
    bool folderCleared_ = false;
    bool copiedReport_ = false;
    QLabel* clearedLine_ = nullptr;
    QLabel* folderClearedLine_ = nullptr;
    QLabel* copiedLine_ = nullptr;
};

// The settings window's Legal & Privacy page: what the program is, where to get help, and the
// legal documents in the help's language, each opening its sheet. The documents are loaded anew
// every time the page is shown.
class LegalPrivacyPage : public QWidget {
    Q_OBJECT
public:
    using HelpHandler = std::function<void(const std::string& topic)>;

    LegalPrivacyPage(AppSettings& settings, HelpHandler showHelp, QWidget* parent = nullptr,
                     const ResourceBundle* bundle = nullptr);

    // Loads the documents again and rebuilds the list.
    void reload();
    const std::optional<LegalContent::Edition>& edition() const { return edition_; }
    // Opens the document's sheet (window-modal, not blocking); the sheet open now, if any.
    LegalDocumentSheet* showDocument(const LegalContent::Document& document);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Tests reach the widgets through tests/preferences/ui/LegalPrivacyPageTestAccess.h.
    friend struct LegalPrivacyPageTestAccess;
    AppSettings& settings_;
    HelpHandler showHelp_;
    const ResourceBundle& bundle_;
    std::optional<LegalContent::Edition> edition_;
    QVBoxLayout* documentsColumn_ = nullptr;
    QLabel* revisionLabel_ = nullptr;
    LegalDocumentSheet* sheet_ = nullptr;
};

}  // namespace skerro
