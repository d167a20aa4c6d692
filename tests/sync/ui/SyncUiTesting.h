#pragma once

// What the synchronisation window tests share: answering the application-modal alerts and file panels
// from whatever event loop runs, and waiting on the event loop.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace skerro::test {

// Answers modal dialogs in order as they appear: each answer gets the next dialog and must close it.
// A dialog beyond the planned answers fails the test and is closed with Escape's answer.
class DialogScript {
public:
    using Answer = std::function<void(QWidget& dialog)>;

    DialogScript() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    ~DialogScript() {
        timer_.stop();
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal dialog was left open";
            modal->close();
        }
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    void then(Answer answer) { answers_.push_back(std::move(answer)); }
    // Presses the message box's button with this title; records the box's texts.
    void press(const std::string& button) {
        then([this, button](QWidget& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            ASSERT_NE(box, nullptr) << "expected a message box";
            boxes.push_back(box->text().toStdString() + "|" + box->informativeText().toStdString());
            defaultButtons.push_back(box->defaultButton() ? box->defaultButton()->text().toStdString() : "");
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text().toStdString() == button) {
                    candidate->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << button;
            box->close();
        });
    }
    // Chooses the file in a file panel (nothing: cancels it).
    void choose(const std::optional<std::filesystem::path>& file) {
        then([file](QWidget& dialog) {
            auto* panel = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_NE(panel, nullptr) << "expected a file panel";
            if (!file) {
                panel->reject();
                return;
            }
            panel->selectFile(QString::fromStdString(file->string()));
            static_cast<QDialog*>(panel)->accept();  // as the Open or Save button does
        });
    }

    int unanswered() const { return static_cast<int>(answers_.size()); }
    std::vector<std::string> boxes;
    std::vector<std::string> defaultButtons;
    int unexpected = 0;

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("answeredByTest").toBool()) return;
        modal->setProperty("answeredByTest", true);
        if (answers_.empty()) {
            ++unexpected;
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                ADD_FAILURE() << "unexpected dialog: " << box->text().toStdString() << " | "
                              << box->informativeText().toStdString();
            else
                ADD_FAILURE() << "unexpected dialog";
            modal->close();
            return;
        }
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answer(*modal);
    }

    std::deque<Answer> answers_;
    QTimer timer_;
};

inline bool waitUntil(const std::function<bool()>& done, double seconds = 30) {
    return QTest::qWaitFor(done, static_cast<int>(seconds * 1000));
}

}  // namespace skerro::test
