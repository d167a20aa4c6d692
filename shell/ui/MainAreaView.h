#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace skerro {

// The main window's middle row: the sidebar column, the centre column and the quick-view column,
// placed by hand from MainWindowGeometry with 1-point separators in the chrome's border colour. A
// hidden column gives its room to the centre.
class MainAreaView : public QWidget {
    Q_OBJECT

public:
    explicit MainAreaView(QWidget* parent = nullptr);

    void setSidebar(QWidget* view);
    void setCenter(QWidget* view);
    void setPreview(QWidget* view);

    double sidebarWidth = 258;
    double previewWidth = 320;
    // Runs once, on the main queue, after the first layout larger than 100 x 100.
    std::function<void()> onFirstLayout;

    // Places the columns now (after a column was shown or hidden).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool shown(const QWidget* view) const { return view && !view->isHidden(); }

    QPointer<QWidget> sidebar_;
    QPointer<QWidget> center_;
    QPointer<QWidget> preview_;
};

}  // namespace skerro
