/*
 * Replaces Qt's accessible interface for combo boxes with one that reports the name and the
 * current item separately. Once nameComboBoxesByTheirLabels() has installed the factory, Qt gets
 * from it an object that keeps no state of its own: answers are read from the live QComboBox at
 * each call. Children follow one fixed numbering, the popup list at 0 and the editor at 1.
 */
#include "platform/ui/ComboBoxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace skerro {

namespace {

class LabelledComboBoxAccessible final : public QAccessibleWidget {
public:
    explicit LabelledComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // This count, child() and indexOfChild() must agree: a screen reader walks from 0 to
    // childCount() - 1, so index 1 exists only while the box is editable.
    int childCount() const override { return editor() != nullptr ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && editor() != nullptr) return QAccessible::queryAccessibleInterface(editor());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        if (child->object() == box()->view()) return 0;
        if (editor() != nullptr && child->object() == editor()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* line = editor();
        if (line != nullptr && line->rect().contains(line->mapFromGlobal(QPoint(x, y)))) return child(1);
        return nullptr;
    }

    QString text(QAccessible::Text type) const override {
        // In an editable box the typed text is the value, even when it matches no item.
        if (type == QAccessible::Value) return editor() != nullptr ? editor()->text() : box()->currentText();
        // The name: the accessible name, else the buddy label's text.
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->isVisible() && box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return QAccessibleWidget::doAction(action);
        // Both actions toggle the popup, so pressing an open box closes it.
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor takes nothing but a QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    QLineEdit* editor() const { return box()->isEditable() ? box()->lineEdit() : nullptr; }
};

QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object) {
    // Subclasses reach this through their base's name, after any interface of their own.
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box != nullptr ? new LabelledComboBoxAccessible(box) : nullptr;
}

}  // namespace

void nameComboBoxesByTheirLabels() {
    // The static initialiser runs once, so later calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace skerro
