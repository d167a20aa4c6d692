/*
 * Checks the helpers that build buttons, text fields, label and field grids, pinned views and
 * scaled fonts, by calling each one and reading back the widget or font it gives. Widgets made
 * without a parent are held in a unique_ptr, while forms belong to a window on the stack. The icon
 * theme and the application font are global, so the tests that change them set them back at their
 * end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/ui/Controls.h"
#include "support/UiTesting.h"

using namespace skerro;

TEST(ControlsTest, ButtonsShowTitleImageAndToolTip) {
    int clicks = 0;
    // A symbol that cannot be found leaves the button with its title alone; the title doubles as
    // tool tip.
    std::unique_ptr<QPushButton> save(makeButton("Save", "no.such.symbol", [&] { ++clicks; }));
    EXPECT_EQ(save->text().toStdString(), "Save");
    EXPECT_TRUE(save->icon().isNull());
    EXPECT_EQ(save->toolTip().toStdString(), "Save");
    QTest::mouseClick(save.get(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The symbol "trash" is looked up under the theme name user-trash, and red tells that the
    // picture came from this theme.
    test::installIconTheme({{"user-trash", Qt::red}});
    std::unique_ptr<QPushButton> both(makeButton("Delete", "trash", nullptr));
    EXPECT_EQ(both->text().toStdString(), "Delete");
    EXPECT_TRUE(test::sameColor(test::iconColor(both->icon()), Qt::red));
    std::unique_ptr<QPushButton> imageOnly(makeButton("", "trash", nullptr));
    EXPECT_TRUE(imageOnly->text().isEmpty());
    EXPECT_FALSE(imageOnly->icon().isNull());
    EXPECT_TRUE(imageOnly->toolTip().isEmpty());
    std::unique_ptr<QPushButton> plain(makeButton("Close", std::nullopt, nullptr));
    EXPECT_TRUE(plain->icon().isNull());
    QTest::mouseClick(plain.get(), Qt::LeftButton);  // no action: nothing happens
    test::removeIconTheme();
}

TEST(ControlsTest, NameSelectionLeavesTheExtensionOut) {
    struct Case {
        const char* name;
        bool stemOnly;
        const char* selected;
    };
    // The cut is at the last dot, so "report.final.pdf" keeps "report.final". A dot at the very
    // start or end begins no extension, which leaves ".bashrc" and "archive." whole. The emoji
    // takes two UTF-16 units in a QString, so the stem's length has to be counted in those units
    // and not in characters.
    for (const Case& c : std::initializer_list<Case>{
             {"report.final.pdf", true, "report.final"},
             {"report.final.pdf", false, "report.final.pdf"},
             {".bashrc", true, ".bashrc"},
             {".config.json", true, ".config"},
             {"archive.", true, "archive."},
             {"README", true, "README"},
             {"Ünïcødé 😀.txt", true, "Ünïcødé 😀"},
             {"", true, ""},
         }) {
        QLineEdit field;
        field.setText(QString::fromUtf8(c.name));
        selectNameWithoutExtension(&field, field.text(), c.stemOnly);
        EXPECT_EQ(field.selectedText().toStdString(), c.selected) << c.name << (c.stemOnly ? " (stem)" : "");
        // selectionStart() is -1 when nothing is selected, as with the empty name.
        EXPECT_EQ(field.selectionStart(), c.selected[0] == 0 ? -1 : 0) << c.name;
    }
}

TEST(ControlsTest, FieldsFormsAndPinnedViewsAreLaidOutAsAsked) {
    std::unique_ptr<QLineEdit> field(makeTextField("/home/user/a/very/long/path", "Folder"));
    EXPECT_EQ(field->placeholderText().toStdString(), "Folder");
    EXPECT_EQ(field->cursorPosition(), field->text().size()) << "the end of a long path stays in view";
    EXPECT_FALSE(field->isReadOnly());

    QWidget window;
    auto* first = new QLineEdit();
    auto* second = new QLineEdit();
    QWidget* form = makeFormGrid({{"Name:", first}, {"A rather long label text:", second}}, &window);
    auto* grid = qobject_cast<QGridLayout*>(form->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    EXPECT_EQ(grid->horizontalSpacing(), 10);
    ASSERT_EQ(grid->rowCount(), 2);
    auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(1, 0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "A rather long label text:");
    EXPECT_TRUE(grid->itemAtPosition(0, 0)->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), first);

    // Each row's label is tied to its fields: the first is the buddy, every unnamed one takes the
    // label's words (an "&" in them is a character, not a mnemonic).
    auto* search = new QLineEdit();
    auto* replace = new QLineEdit();
    replace->setAccessibleName("Replace with");
    // Two fields share one cell, so the form has to look inside the row widget to find what the
    // label belongs to.
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->addWidget(search);
    rowLayout->addWidget(replace);
    QWidget* named = makeFormGrid({{"Search & replace:", row}}, &window);
    auto* rowLabel = qobject_cast<QLabel*>(qobject_cast<QGridLayout*>(named->layout())->itemAtPosition(0, 0)->widget());
    ASSERT_NE(rowLabel, nullptr);
    EXPECT_EQ(rowLabel->buddy(), search);
    // The closing colon is dropped from the name, while the & stays.
    EXPECT_EQ(search->accessibleName().toStdString(), "Search & replace");
    EXPECT_EQ(replace->accessibleName().toStdString(), "Replace with") << "a field's own name stays";
    EXPECT_EQ(first->accessibleName().toStdString(), "Name");

    QWidget container;
    container.resize(200, 100);
    auto* pinned = new QWidget();
    // A margin of 10 on each side takes 20 from both dimensions: 200 x 100 leaves 180 x 80, and
    // 300 x 150 leaves 280 x 130.
    addPinnedSubview(pinned, &container, 10);
    container.show();
    EXPECT_EQ(pinned->geometry(), QRect(10, 10, 180, 80));
    container.resize(300, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(pinned->geometry(), QRect(10, 10, 280, 130)) << "pinned edges follow the container";
}

TEST(ControlsTest, FontSizesKeepTheirProportionsToTheDesktopFont) {
    const QFont desktop = QApplication::font();
    // Size 13 stands for the desktop font itself and other sizes scale with it: with a desktop
    // font of 10 points, systemFont(11) is 10 * 11 / 13, about 8.46 points.
    for (double size : {9.0, 10.0, 13.0, 15.0}) {
        QFont font = desktop;
        font.setPointSizeF(size);
        QApplication::setFont(font);
        EXPECT_DOUBLE_EQ(systemFont(13).pointSizeF(), size);
        EXPECT_NEAR(systemFont(11, QFont::DemiBold).pointSizeF(), size * 11 / 13, 0.01);
        EXPECT_EQ(systemFont(11, QFont::DemiBold).weight(), QFont::DemiBold);
    }
    QApplication::setFont(desktop);
}

TEST(ControlsTest, HeaderButtonTitlesAreSmallAndSemibold) {
    QPushButton button;
    // applyTo() sets text, font and colour in one go; the colour goes into the button's palette,
    // where the last check reads it.
    headerButtonTitle("Sort", QColor("#123456")).applyTo(button);
    EXPECT_EQ(button.text().toStdString(), "Sort");
    EXPECT_EQ(button.font().pointSizeF(), systemFont(11).pointSizeF());
    EXPECT_LT(button.font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor("#123456"));
}
